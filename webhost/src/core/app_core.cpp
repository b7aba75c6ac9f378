/*
 * Checks a page call's access and routes it once allowed. decide_call works out the caller's
 * origin from the document the view shows and the URL the call was sent from, then check_access
 * asks the authority while holding authority_mu. dispatch_request sends names of the form
 * "plugin:<service>|<command>" to the service of that name and every other name to the
 * application's handler. A call that nobody takes is answered "not found" through its reply slot.
 */
#include "core/app_core.hpp"

namespace webhost::detail {

AccessDecision AppCore::check_access(std::string_view window_label, std::string_view webview_label,
                                     std::string_view name, const CallerOrigin* origin) {
    // With no origin the authority is never consulted and the default-constructed decision is
    // returned.
    if (!origin) return {};
    std::lock_guard lock(authority_mu);
    return context.authority.decide(name, window_label, webview_label, *origin);
}

AccessDecision AppCore::decide_call(std::string_view window_label, std::string_view webview_label,
                                    const ShownDocument& shown, std::string_view name, const std::string& sent_from) {
    // sender_origin may return a pointer into scratch (a same-origin URL change), so scratch must
    // stay alive in this frame until check_access has used the pointer.
    std::optional<CallerOrigin> scratch;
    const CallerOrigin* origin = sender_origin(shown, sent_from, scratch);
    return check_access(window_label, webview_label, name, origin);
}

void AppCore::dispatch_request(const WebviewHandle& view, std::string name, AccessDecision decision,
                               Payload payload, std::map<std::string, std::string> headers,
                               std::shared_ptr<ReplySlot> slot) {
    CommandRequest request{CommandMessage{view, std::move(headers), name, std::move(payload)},
                           ReplyChannel{view, name, slot, 0, 0}, std::nullopt};
    // Any other verdict leaves the request's access unset, so a service or handler sees no access
    // list.
    if (decision.verdict == AccessVerdict::allowed) request.access = std::move(decision.access_list);

    constexpr std::string_view prefix = "plugin:";
    // Example: "plugin:fs|read" gives service "fs" and command "read". A "plugin:" name without a
    // '|' skips the handler and goes straight to the not-found reply.
    if (std::string_view(name).substr(0, prefix.size()) == prefix) {
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const auto bar = rest.find('|');
        if (bar != std::string_view::npos) {
            const std::string_view service = rest.substr(0, bar), command = rest.substr(bar + 1);
            // Services are tried in list order. One of the same name that returns false lets the
            // loop continue, and if none takes the command the name is answered as not found.
            for (auto& svc : services) {
                if (svc->name() != service) continue;
                // The authority never changes once built: its scope outlives the call.
                const AccessScope* scope = nullptr;
                {
                    std::lock_guard lock(authority_mu);
                    scope = context.authority.global_scope(service);
                }
                // true means the service has taken the request and its reply, so nothing more is
                // sent here.
                if (svc->handle_command(command, request, scope)) return;
            }
        }
        slot->reply(CommandResult::failure(not_found_message(name)));
        return;
    }
    // An empty handler, or one returning false, gets the not-found reply. The request has been
    // moved into the handler by then.
    if (!handler || !handler(std::move(request))) slot->reply(CommandResult::failure(not_found_message(name)));
}

}  // namespace webhost::detail
