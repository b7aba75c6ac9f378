// The link-opener service.
#include "webhost/opener.hpp"

#include <gio/gio.h>

#include <filesystem>

#include "webhost/args.hpp"
#include "webhost/command.hpp"
#include "webhost/runtime.hpp"

namespace korv_embedded {
// The click script that page_scripts hands to pages when links are to be opened.
extern const std::string_view js_opener_click;
}

namespace webhost {
namespace {

// Hands `uri` to the system's default handler, off the loop thread, and
// replies with the outcome.
void launch(CommandRequest& request, std::string uri) {
    // Only the reply slot and the URI go into the task, never the request reference, so the task
    // does not touch `request` once it runs.
    auto slot = request.reply.slot;
    (void)spawn([slot, uri = std::move(uri)] {
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
            slot->reply(CommandResult::success());
        } else {
            // A failure without a GError still replies, with "unknown error" as the reason.
            slot->reply(CommandResult::failure("Failed to open " + uri + ": " + (err ? err->message : "unknown error")));
            g_clear_error(&err);
        }
    });
}

class LinkOpener final : public Service {
public:
    explicit LinkOpener(bool open_links) : open_links_(open_links) {}
    std::string_view name() const override { return "opener"; }
    std::vector<std::string_view> page_scripts() const override {
        // With link opening off, pages get no click script.
        if (!open_links_) return {};
        return {korv_embedded::js_opener_click};
    }

    // Returns true once the command is this service's and a reply is sent or pending; false leaves
    // an unknown command unanswered here.
    bool handle_command(std::string_view command, CommandRequest& request, const AccessScope* scope) override {
        const CommandMessage& m = request.message;
        auto fail = [&](std::string text) { request.reply.slot->reply(CommandResult::failure(std::move(text))); };
        // A named program to open with is not offered: only the system's default.
        auto no_program = [&] {
            auto read = m.payload.json();
            const nlohmann::json* json = read ? *read : nullptr;
            // True only when "with" is absent or null: {"url": "u", "with": "x"} is refused, and
            // so is a payload that is not a readable JSON object.
            return !json || !json->is_object() || !json->contains("with") || (*json)["with"].is_null();
        };
        if (command == "open_url") {
            auto url = read_string_arg(m, "open_url", "url");
            // The comma expression sends the failure reply and still returns true, since the
            // command was handled.
            if (!url) return fail(std::move(url).error()), true;
            if (!no_program()) return fail("opening with a named program is not supported"), true;
            // The scope is checked only after the arguments are read, and before anything is
            // launched.
            if (!opener_scope_allows(scope, *url)) return fail("Not allowed to open url " + *url), true;
            launch(request, std::move(*url));
            return true;
        }
        if (command == "open_path") {
            auto path = read_string_arg(m, "open_path", "path");
            if (!path) return fail(std::move(path).error()), true;
            // No path scope is configured: no path may be opened.
            return fail("Not allowed to open path " + *path), true;
        }
        if (command == "reveal_item_in_dir") {
            auto path = read_string_arg(m, "reveal_item_in_dir", "path");
            if (!path) return fail(std::move(path).error()), true;
            // With the error_code overload, exists does not throw: an error reads as a missing
            // file.
            std::error_code ec;
            const std::filesystem::path p(*path);
            // Relative paths are refused, so nothing resolves against the process's working
            // directory.
            if (!p.is_absolute() || !std::filesystem::exists(p, ec))
                return fail("Failed to reveal " + *path + ": no such file or directory"), true;
            gchar* uri = g_filename_to_uri(p.parent_path().c_str(), nullptr, nullptr);
            if (!uri) return fail("Failed to reveal " + *path), true;
            // launch copies the URI into a std::string, so freeing it right after is fine.
            launch(request, uri);
            g_free(uri);
            return true;
        }
        return false;
    }

private:
    bool open_links_;
};

}  // namespace

std::unique_ptr<Service> make_link_opener(bool open_links) { return std::make_unique<LinkOpener>(open_links); }

}  // namespace webhost
