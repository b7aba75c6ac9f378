/*
 * Defaults for the application builder: a base Service that takes no command, a default handler
 * that takes none, and registration that keeps one service per name.
 */
#include <algorithm>

#include "webhost/app.hpp"
#include "webhost/command.hpp"

namespace webhost {

// false means "not handled", so dispatch moves on and may answer "not found".
bool Service::handle_command(std::string_view, CommandRequest&, const AccessScope*) { return false; }

AppBuilder AppBuilder::default_builder() {
    AppBuilder b;
    // The platform's default handler serves no command of its own.
    b.handler_ = [](CommandRequest) { return false; };
    return b;
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Service> service) {
    const std::string_view name = service->name();
    // A later plugin with the same name replaces the earlier one, which is destroyed here. The new
    // one goes to the end of the order.
    std::erase_if(services_, [&](const std::unique_ptr<Service>& s) { return s->name() == name; });
    services_.push_back(std::move(service));
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    handler_.reset();
    handler_ = std::move(handler);
    return *this;
}

}  // namespace webhost
