// The bridge's decisions on their own: which document a call may speak for,
// what it is allowed, and where an allowed call goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_core.hpp"
#include "core/bridge_decisions.hpp"

namespace {

using namespace webhost;
using detail::AppCore;
using detail::ShownDocument;

// What sender_origin makes of a call: refused, local content, or the remote
// page it stands for.
std::string caller(const ShownDocument& shown, const std::string& sent_from) {
    std::optional<CallerOrigin> scratch;
    const CallerOrigin* origin = detail::sender_origin(shown, sent_from, scratch);
    if (!origin) return "refused";
    if (origin->is_local()) return "local";
    return origin->page()->href();
}

ShownDocument committed(const char* url) {
    ShownDocument shown;
    shown.committed(url);
    return shown;
}

TEST(SenderOrigin, OnlyTheCommittedDocumentAndItsOwnUrlChangesSpeak) {
    const ShownDocument page = committed("https://a.example/p?x#top");
    const struct {
        const char* sent_from;
        const char* expected;
    } cases[] = {
        {"https://a.example/p?x#top", "https://a.example/p?x#top"},
        // History and fragment changes within the origin.
        {"https://a.example/other", "https://a.example/other"},
        {"https://a.example/p?x#next", "https://a.example/p?x#next"},
        {"https://A.EXAMPLE:443/q", "https://a.example/q"},
        // Another origin: host, scheme, port.
        {"https://b.example/p?x#top", "refused"},
        {"https://sub.a.example/p", "refused"},
        {"http://a.example/p?x#top", "refused"},
        {"https://a.example:8443/p?x#top", "refused"},
        {"webhost://localhost/index.html", "refused"},
        {"not a URL", "refused"},
        {"", "refused"},
    };
    for (const auto& c : cases) EXPECT_EQ(caller(page, c.sent_from), c.expected) << c.sent_from;

    EXPECT_EQ(caller(committed("webhost://localhost/index.html"), "webhost://localhost/index.html"), "local");
    EXPECT_EQ(caller(committed("webhost://localhost/index.html"), "webhost://localhost/other.html#a"), "local");
    EXPECT_EQ(caller(committed("webhost://localhost/index.html"), "https://localhost/index.html"), "refused");
}

TEST(SenderOrigin, UserInfoNeitherLendsNorTakesAwayRights) {
    const struct {
        const char* shown;
        const char* sent_from;
        const char* expected;
    } cases[] = {
        // The grants see the page without its user info.
        {"https://a.example/", "https://user:pw@a.example/", "https://a.example/"},
        {"https://user:pw@a.example/", "https://user:pw@a.example/", "https://a.example/"},
        {"https://user:pw@a.example/", "https://a.example/next", "https://a.example/next"},
        {"https://user:pw@a.example/", "https://other:pw@a.example/", "https://a.example/"},
        {"https://:pw@a.example/", "https://a.example/", "https://a.example/"},
        {"https://user@a.example/", "https://user@b.example/", "refused"},
        {"https://a.example/", "https://a.example@b.example/", "refused"},
    };
    for (const auto& c : cases) EXPECT_EQ(caller(committed(c.shown), c.sent_from), c.expected) << c.sent_from;
}

TEST(SenderOrigin, NoDocumentYetOrOneWithoutAUrlSpeaksForNoCall) {
    EXPECT_EQ(caller(ShownDocument{}, ""), "refused");
    EXPECT_EQ(caller(ShownDocument{}, "https://a.example/"), "refused");
    EXPECT_EQ(caller(committed(""), ""), "refused");
    EXPECT_EQ(caller(committed("nonsense"), "nonsense"), "refused");
}

TEST(SenderOrigin, PendingFailedAndCancelledLoadsLendNoRights) {
    // A load of another page is under way (nothing committed yet): the old
    // document still speaks, the new one not yet.
    ShownDocument shown = committed("https://a.example/");
    EXPECT_EQ(caller(shown, "https://b.example/"), "refused");
    EXPECT_EQ(caller(shown, "https://a.example/"), "https://a.example/");

    // A cancelled load is not reported: the old document stays as it was.
    EXPECT_EQ(caller(shown, "https://a.example/"), "https://a.example/");

    // A failed load: the engine's error page commits under the failed URL and
    // speaks for nothing, not even its own URL's origin.
    shown.load_failed("https://b.example/");
    EXPECT_EQ(caller(shown, "https://a.example/"), "https://a.example/");  // not committed yet
    shown.committed("https://b.example/");
    EXPECT_TRUE(shown.error_page);
    EXPECT_EQ(caller(shown, "https://b.example/"), "refused");
    EXPECT_EQ(caller(shown, "https://b.example/#x"), "refused");

    // The next document is judged on its own again.
    shown.committed("https://b.example/");
    EXPECT_FALSE(shown.error_page);
    EXPECT_EQ(caller(shown, "https://b.example/"), "https://b.example/");

    // A failed reload of the shown page: its error page speaks for nothing.
    shown.load_failed("https://b.example/");
    shown.committed("https://b.example/");
    EXPECT_EQ(caller(shown, "https://b.example/"), "refused");

    // A failure followed by the commit of another URL (a redirect elsewhere):
    // that one is a real document.
    shown.load_failed("https://c.example/");
    shown.committed("https://d.example/");
    EXPECT_FALSE(shown.error_page);
    EXPECT_EQ(caller(shown, "https://d.example/"), "https://d.example/");
}

// ---- access and routing ----

AccessPermission allow(std::string id, std::vector<std::string> commands) {
    AccessPermission p;
    p.identifier = std::move(id);
    p.commands_allow = std::move(commands);
    return p;
}

// The application's "greet" and the service "demo"'s "ping", granted to the
// window "main" from https://a.example and from local content; "demo" has a
// global scope.
AccessAuthority sample_authority() {
    ManifestMap manifests;
    PermissionManifest app;
    AccessPermission greet = allow("allow-greet", {"greet"});
    app.permissions.emplace(greet.identifier, greet);
    manifests.emplace(std::string(app_manifest_key), std::move(app));
    PermissionManifest demo;
    AccessPermission ping = allow("allow-ping", {"ping"});
    demo.permissions.emplace(ping.identifier, ping);
    AccessPermission scoped;
    scoped.identifier = "scope";
    scoped.scope_allow = std::vector<ScopeValue>{ScopeValue(ScopeValue::Object{{"max", ScopeValue(3)}})};
    demo.permissions.emplace(scoped.identifier, scoped);
    manifests.emplace("demo", std::move(demo));
    const std::vector<GrantSet> sets = {
        {{"main"}, {}, {GrantOrigin::local(), GrantOrigin::remote_origin("https://a.example")},
         {"allow-greet", "demo:allow-ping", "demo:scope"}},
    };
    auto resolved = resolve_grants(manifests, sets);
    EXPECT_TRUE(resolved.has_value()) << (resolved ? "" : resolved.error());
    return build_access_authority(std::move(manifests), resolved ? std::move(resolved).value() : ResolvedAccess{});
}

TEST(CallAccess, DecidedByTheNameAndTheDocumentTheCallSpeaksFor) {
    AppCore app;
    app.context.authority = sample_authority();
    const ShownDocument remote = committed("https://a.example/app");
    const ShownDocument local = committed("webhost://localhost/index.html");
    ShownDocument error_page;
    error_page.load_failed("https://a.example/app");
    error_page.committed("https://a.example/app");
    const struct {
        const char* window;
        const ShownDocument* shown;
        const char* name;
        const char* sent_from;
        bool allowed;
    } cases[] = {
        {"main", &remote, "greet", "https://a.example/app", true},
        {"main", &remote, "plugin:demo|ping", "https://a.example/app#moved", true},
        {"main", &remote, "plugin:demo|ping", "https://user:pw@a.example/app", true},
        {"main", &local, "plugin:demo|ping", "webhost://localhost/index.html", true},
        {"main", &remote, "plugin:demo|other", "https://a.example/app", false},
        {"main", &remote, "plugin:demo|ping", "https://b.example/app", false},
        {"main", &remote, "greet", "http://a.example/app", false},
        {"main", &error_page, "greet", "https://a.example/app", false},
        {"other", &remote, "greet", "https://a.example/app", false},
    };
    for (const auto& c : cases) {
        const AccessDecision d = app.decide_call(c.window, c.window, *c.shown, c.name, c.sent_from);
        EXPECT_EQ(d.allowed(), c.allowed) << c.name << " from " << c.sent_from << " in " << c.window;
        if (d.allowed()) {
            EXPECT_EQ(d.verdict, AccessVerdict::allowed) << c.name;
            EXPECT_FALSE(d.access_list.empty()) << c.name;
        }
    }
    // No document to speak for: refused before the authority is asked.
    EXPECT_FALSE(app.check_access("main", "main", "greet", nullptr).allowed());
    EXPECT_EQ(not_allowed_message("plugin:demo|ping"), "Command plugin:demo|ping not allowed by ACL");
}

// A service that records what it is handed and takes the commands it is told to.
class RecordingService final : public Service {
public:
    RecordingService(std::string name, std::vector<std::string> takes) : name_(std::move(name)), takes_(std::move(takes)) {}
    std::string_view name() const override { return name_; }
    bool handle_command(std::string_view command, CommandRequest& request, const AccessScope* scope) override {
        seen.push_back(std::string(command));
        scopes.push_back(scope);
        if (std::find(takes_.begin(), takes_.end(), command) == takes_.end()) return false;
        request.reply.slot->reply(CommandResult::success(name_ + " took " + std::string(command)));
        return true;
    }
    std::vector<std::string> seen;
    std::vector<const AccessScope*> scopes;

private:
    std::string name_;
    std::vector<std::string> takes_;
};

// Dispatches `name` as an allowed call and gives back its one answer.
std::optional<CommandResult> dispatch(AppCore& app, const std::string& name,
                                      AccessDecision decision = {AccessVerdict::allowed_unchecked, {}}) {
    auto answer = std::make_shared<std::optional<CommandResult>>();
    auto slot = std::make_shared<ReplySlot>([answer](CommandResult r) { *answer = std::move(r); });
    app.dispatch_request(AppCore::webview_handle(nullptr), name, std::move(decision), Payload::json_text("{}"),
                         {{"h", "v"}}, slot);
    return *answer;
}

std::string text_of(const std::optional<CommandResult>& r) {
    if (!r) return "(no answer)";
    return (r->ok ? "ok: " : "failed: ") + (r->value.is_string() ? r->value.get<std::string>() : r->value.dump());
}

TEST(CallRouting, PluginCallsGoToTheirServiceOthersToTheHandler) {
    AppCore app;
    app.context.authority = sample_authority();
    auto first = std::make_unique<RecordingService>("demo", std::vector<std::string>{});
    auto second = std::make_unique<RecordingService>("demo", std::vector<std::string>{"ping"});
    auto other = std::make_unique<RecordingService>("other", std::vector<std::string>{"ping"});
    RecordingService* declines = first.get();
    RecordingService* takes = second.get();
    RecordingService* bystander = other.get();
    app.services.push_back(std::move(other));
    app.services.push_back(std::move(first));
    app.services.push_back(std::move(second));
    std::vector<std::string> handled;
    std::optional<bool> had_access;
    app.handler = [&](CommandRequest request) {
        handled.push_back(request.message.name);
        had_access = request.access.has_value();
        if (request.message.name != "greet") return false;
        EXPECT_EQ(request.message.headers.at("h"), "v");
        request.reply.slot->reply(CommandResult::success("handler took greet"));
        return true;
    };

    // A service of that name that declines leaves the call to the next one;
    // each gets its global scope.
    EXPECT_EQ(text_of(dispatch(app, "plugin:demo|ping")), "ok: demo took ping");
    EXPECT_EQ(declines->seen, std::vector<std::string>{"ping"});
    EXPECT_EQ(takes->seen, std::vector<std::string>{"ping"});
    ASSERT_NE(app.context.authority.global_scope("demo"), nullptr);
    EXPECT_EQ(takes->scopes.at(0), app.context.authority.global_scope("demo"));
    EXPECT_TRUE(bystander->seen.empty());

    // A bare name goes to the application's handler, with the access list
    // only when the authority gave one.
    EXPECT_EQ(text_of(dispatch(app, "greet")), "ok: handler took greet");
    EXPECT_EQ(had_access, false);
    EXPECT_EQ(text_of(dispatch(app, "greet", {AccessVerdict::allowed, {ResolvedCommandEntry{}}})),
              "ok: handler took greet");
    EXPECT_EQ(had_access, true);

    // What no one takes is answered "not found", and a plugin-shaped name
    // never reaches the handler.
    handled.clear();
    const char* not_found[] = {"plugin:demo|pong", "plugin:nobody|ping", "plugin:demo", "plugin:|ping", "plugin:demo|",
                               "farewell"};
    for (const char* name : not_found)
        EXPECT_EQ(text_of(dispatch(app, name)), "failed: Command " + std::string(name) + " not found") << name;
    EXPECT_EQ(handled, std::vector<std::string>{"farewell"});
    EXPECT_EQ(detail::not_found_message("x|y"), "Command x|y not found");

    // Without a handler, a bare name is not found either.
    app.handler = CommandHandler();
    EXPECT_EQ(text_of(dispatch(app, "greet")), "failed: Command greet not found");
}

}  // namespace
