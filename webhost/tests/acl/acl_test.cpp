// Grant resolution and the access check over small hand-made manifests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webhost/acl.hpp"
#include "webhost/fatal.hpp"

namespace {

using namespace webhost;
using Strings = std::vector<std::string>;

// Builds a permission that only lists allowed commands; its deny list and both scope lists keep
// their defaults.
AccessPermission allow(std::string id, Strings commands) {
    AccessPermission p;
    p.identifier = std::move(id);
    p.commands_allow = std::move(commands);
    return p;
}

// The deny counterpart of allow: only commands_deny is filled.
AccessPermission deny(std::string id, Strings commands) {
    AccessPermission p;
    p.identifier = std::move(id);
    p.commands_deny = std::move(commands);
    return p;
}

void add(PermissionManifest& m, AccessPermission p) {
    // The key is copied out before the permission is moved into the map, so the map key never
    // depends on a moved-from identifier.
    std::string key = p.identifier;
    m.permissions.emplace(std::move(key), std::move(p));
}

// Fills the group's fields in order as id, an empty second field and the member list; no test
// reads the second field.
PermissionGroup group(std::string id, Strings members) { return {std::move(id), "", std::move(members)}; }

// An application manifest, two core services (one of them with a named group
// and a scoped command permission), a core manifest bundling their defaults,
// and a service with a command-less scoped permission.
ManifestMap sample_manifests() {
    ManifestMap map;
    PermissionManifest app;
    // deny-run sits beside allow-run in the application manifest but no grant below names it, so
    // the application's denied list stays empty.
    add(app, allow("allow-run", {"run"}));
    add(app, deny("deny-run", {"run"}));
    add(app, allow("allow-stop", {"stop"}));
    // Group members of the application manifest are bare identifiers, so granting "both" resolves
    // to the commands run and stop.
    app.permission_groups.emplace("both", group("both", {"allow-run", "allow-stop"}));
    // Stored under app_manifest_key, so its commands keep bare names such as "run" rather than a
    // "plugin:" key.
    map.emplace(std::string(app_manifest_key), std::move(app));

    PermissionManifest window;
    add(window, allow("allow-title", {"title"}));
    add(window, allow("allow-close", {"close"}));
    add(window, deny("deny-close", {"close"}));
    // One scoped permission covering two commands: granting it gives both size and title a command
    // scope.
    AccessPermission sized = allow("allow-size", {"size", "title"});
    sized.scope_allow = std::vector<ScopeValue>{ScopeValue(ScopeValue::Object{{"max", ScopeValue(800)}})};
    add(window, std::move(sized));
    // allow-title is listed twice and "readers" names a nested group, so resolving this default
    // exercises both duplicates and group nesting.
    window.default_group = group("default", {"allow-title", "allow-title", "readers"});
    window.permission_groups.emplace("readers", group("readers", {"allow-close"}));
    map.emplace("core:window", std::move(window));

    PermissionManifest event;
    add(event, allow("allow-emit", {"emit"}));
    event.default_group = group("default", {"allow-emit"});
    map.emplace("core:event", std::move(event));

    PermissionManifest core;
    // A default made only of other manifests' defaults, named in full as manifest key plus
    // "default".
    core.default_group = group("default", {"core:window:default", "core:event:default"});
    map.emplace("core", std::move(core));

    PermissionManifest opener;
    add(opener, allow("allow-open-url", {"open_url"}));
    // No commands at all, only allow and deny scopes, so a grant of it lands in the global scopes
    // under "opener".
    AccessPermission urls;
    urls.identifier = "allow-web";
    urls.scope_allow = std::vector<ScopeValue>{ScopeValue(ScopeValue::Object{{"url", ScopeValue("https://*")}})};
    urls.scope_deny = std::vector<ScopeValue>{ScopeValue(ScopeValue::Object{{"url", ScopeValue("https://bad/*")}})};
    add(opener, std::move(urls));
    opener.default_group = group("default", {"allow-open-url", "allow-web"});
    map.emplace("opener", std::move(opener));
    return map;
}

// GrantSet fields are windows, webviews, origins, then permissions; by default a set applies to
// local content in the window "main" with no web-view patterns.
GrantSet grant(Strings permissions, std::vector<GrantOrigin> origins = {GrantOrigin::local()},
               Strings windows = {"main"}, Strings webviews = {}) {
    return {std::move(windows), std::move(webviews), std::move(origins), std::move(permissions)};
}

// On a resolution error the failure is recorded with its message and an empty ResolvedAccess comes
// back, so the calling test runs on and fails on its own checks.
ResolvedAccess resolve(const std::vector<GrantSet>& sets) {
    auto r = resolve_grants(sample_manifests(), sets);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? std::move(r).value() : ResolvedAccess{};
}

Strings keys_of(const CommandGrantMap& map) {
    Strings keys;
    for (const auto& [key, entries] : map) keys.push_back(key);
    return keys;
}

Strings origin_texts(const std::vector<ResolvedCommandEntry>& entries) {
    Strings out;
    // remote_origin() is only dereferenced for entries whose context is not local.
    for (const auto& e : entries) out.push_back(e.context.is_local() ? "local" : e.context.remote_origin()->text());
    return out;
}

// A URL that fails to parse is reported and replaced by a default ParsedUrl, so the caller still
// gets a remote origin.
CallerOrigin page(const char* href) {
    auto parsed = url::parse(href);
    EXPECT_TRUE(parsed.has_value()) << href;
    return CallerOrigin::remote(parsed ? std::move(parsed).value() : url::ParsedUrl());
}

TEST(CommandKey, FormsFromTheManifestKey) {
    // The application key gives the bare command; any other key gives "plugin:<name>|command",
    // where a leading "core:" is dropped, e.g. core:window and create give plugin:window|create,
    // while a key of just "core" stays as is.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"__app-acl__", "open_embedded"}, "open_embedded"},
        {{"core:window", "create"}, "plugin:window|create"},
        {{"core:app", "webhost_version"}, "plugin:app|webhost_version"},
        {{"opener", "open_url"}, "plugin:opener|open_url"},
        {{"core", "x"}, "plugin:core|x"},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(command_key(in.first, in.second), expected);
}

TEST(ResolveGrants, ExpandsGroupsAcrossManifests) {
    // core:default reaches window default and event default, "both" reaches run and stop, and
    // opener:default reaches open_url plus a global scope.
    ResolvedAccess access = resolve({grant({"core:default", "both", "opener:default"})});
    // core:default -> window default (title twice, the readers group) and event default.
    EXPECT_EQ(keys_of(access.allowed_commands),
              (Strings{"plugin:event|emit", "plugin:opener|open_url", "plugin:window|close",
                       "plugin:window|title", "run", "stop"}));
    // The duplicated allow-title still yields one entry, since all grants come from one set with
    // one origin.
    for (const auto& [key, entries] : access.allowed_commands) EXPECT_EQ(entries.size(), 1u) << key;
    // readers only pulls in allow-close, never deny-close, so nothing is denied.
    EXPECT_TRUE(access.denied_commands.empty());
    // allow-size is in no default group, so no command scope exists; allow-web's scope is global,
    // not per command.
    EXPECT_TRUE(access.command_scopes.empty());
    EXPECT_TRUE(access.has_app_manifest);
}

TEST(ResolveGrants, EntriesPerOriginAndSetInOrder) {
    const std::vector<GrantOrigin> remote = {GrantOrigin::local(), GrantOrigin::remote_origin("https://a.example"),
                                             GrantOrigin::remote_origin("http://localhost:1234")};
    // The first set is local only and the second has three origins, so title collects one entry
    // per set and origin: local, local, then the two remote origins, in that order.
    ResolvedAccess access = resolve({grant({"core:window:allow-title"}), grant({"core:window:allow-title"}, remote)});
    ASSERT_EQ(keys_of(access.allowed_commands), Strings{"plugin:window|title"});
    const auto& entries = access.allowed_commands.at("plugin:window|title");
    EXPECT_EQ(origin_texts(entries), (Strings{"local", "local", "https://a.example", "http://localhost:1234"}));
    for (const auto& e : entries) {
        ASSERT_EQ(e.windows.size(), 1u);
        EXPECT_EQ(e.windows[0].source(), "main");
        EXPECT_TRUE(e.webviews.empty());
        EXPECT_FALSE(e.scope.has_value());
    }
}

TEST(ResolveGrants, ScopesGoToTheServiceOrToTheCommand) {
    // opener:default is granted in two sets and allow-web once more directly, yet the global scope
    // map ends up with a single entry for "opener".
    ResolvedAccess access = resolve({grant({"opener:default", "opener:allow-web"}), grant({"opener:default"}),
                                     grant({"core:window:allow-size"})});
    // The command-less permission contributes once, under the service name.
    ASSERT_EQ(access.global_scopes.size(), 1u);
    const AccessScope& opener = access.global_scopes.at("opener");
    EXPECT_EQ(opener.allow, std::vector<ScopeValue>{ScopeValue(ScopeValue::Object{{"url", ScopeValue("https://*")}})});
    EXPECT_EQ(opener.deny,
              std::vector<ScopeValue>{ScopeValue(ScopeValue::Object{{"url", ScopeValue("https://bad/*")}})});
    // The scoped command permission gives each of its commands a scope.
    ASSERT_EQ(access.command_scopes.size(), 2u);
    for (const char* key : {"plugin:window|size", "plugin:window|title"}) {
        const auto& entries = access.allowed_commands.at(key);
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(entries[0].scope.has_value()) << key;
        // An entry's scope is an id into command_scopes, not the scope itself.
        EXPECT_EQ(access.command_scopes.at(*entries[0].scope).allow.size(), 1u);
    }
    // open_url comes from an unscoped permission, so its entry carries no scope id.
    EXPECT_FALSE(access.allowed_commands.at("plugin:opener|open_url")[0].scope.has_value());

    // Each command scope keeps its pointer through the authority, starts with an empty cache, and
    // an unknown id such as 999 yields no cache.
    AccessAuthority authority = build_access_authority(sample_manifests(), std::move(access));
    for (const auto& [id, scope] : authority.command_scopes()) {
        ASSERT_NE(authority.command_scope_cache(id), nullptr);
        EXPECT_EQ(authority.command_scope_cache(id)->size(), 0u);
        EXPECT_EQ(authority.command_scope(id), &scope);
    }
    EXPECT_EQ(authority.command_scope_cache(999), nullptr);
    EXPECT_NE(authority.global_scope("opener"), nullptr);
}

TEST(ResolveGrants, Errors) {
    const std::pair<GrantSet, std::string> cases[] = {
        {grant({"core:nothing:default"}), "unknown permission `core:nothing:default`: no manifest `core:nothing`"},
        {grant({"core:window:allow-fly"}), "unknown permission `core:window:allow-fly`"},
        {grant({"allow-fly"}), "unknown permission `allow-fly`"},
        {grant({"default"}), "unknown permission `default`"},  // the app manifest has no default group
    };
    for (const auto& [set, message] : cases) {
        auto r = resolve_grants(sample_manifests(), std::vector<GrantSet>{set});
        ASSERT_FALSE(r.has_value()) << message;
        EXPECT_EQ(r.error(), message);
    }
    // Bad patterns report the pattern libraries' own texts.
    for (const GrantSet& set : {grant({"allow-run"}, {GrantOrigin::remote_origin("http://[")}),
                                grant({"allow-run"}, {GrantOrigin::local()}, {"ma[in"})}) {
        auto r = resolve_grants(sample_manifests(), std::vector<GrantSet>{set});
        ASSERT_FALSE(r.has_value());
        EXPECT_FALSE(r.error().empty());
        EXPECT_THROW(
            {
                try {
                    (void)expect_ok(std::move(r));
                } catch (const FatalError& e) {
                    // rfind from position 0 only succeeds at index 0, so this checks that the
                    // message starts with the prefix.
                    EXPECT_EQ(std::string(e.what()).rfind("called an operation that returned an error: ", 0), 0u);
                    throw;
                }
            },
            FatalError);
    }
}

TEST(ResolveGrants, CyclicGroupsFail) {
    ManifestMap map = sample_manifests();
    // The group "loop" lists itself as a member, so expanding it can never end; resolution must
    // fail with a message mentioning nesting.
    map.at("core:event").permission_groups.emplace("loop", group("loop", {"core:event:loop"}));
    auto r = resolve_grants(map, std::vector<GrantSet>{grant({"core:event:loop"})});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("nest"), std::string::npos);
}

TEST(AccessCheck, DeniedEntriesRefuseAndWindowsOrWebviewsMatch) {
    // Set one grants local content in window "main" or in web views matching "reader-*"; set two
    // denies close only in window "side".
    ResolvedAccess access = resolve({
        grant({"core:window:allow-close", "core:window:allow-title", "allow-run"}, {GrantOrigin::local()},
              {"main"}, {"reader-*"}),
        grant({"core:window:deny-close"}, {GrantOrigin::local()}, {"side"}),
    });
    AccessAuthority authority = build_access_authority(sample_manifests(), std::move(access));
    EXPECT_EQ(keys_of(authority.denied_commands()), Strings{"plugin:window|close"});
    struct Case {
        const char* key;
        const char* window;
        const char* webview;
        bool allowed;
    };
    // A grant matches when the window or the web view matches, and any matching deny entry
    // refuses: close from side/reader-2 matches the reader-* grant and the side deny, so it is
    // refused.
    const Case cases[] = {
        {"plugin:window|title", "main", "main", true},
        {"plugin:window|title", "other", "reader-1", true},  // the web-view pattern matches
        {"plugin:window|title", "other", "other", false},
        {"plugin:window|title", "side", "reader", false},
        {"plugin:window|close", "main", "x", true},
        {"plugin:window|close", "side", "reader-2", false},  // a denied entry matches
        {"run", "main", "x", true},
        {"stop", "main", "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.window + "/" + c.webview);
        auto decision = authority.decide(c.key, c.window, c.webview, CallerOrigin::local());
        EXPECT_EQ(decision.verdict, c.allowed ? AccessVerdict::allowed : AccessVerdict::refused);
        // Each allowed case matches exactly one entry of the one granting set.
        EXPECT_EQ(decision.access_list.size(), c.allowed ? 1u : 0u);
        EXPECT_EQ(authority.resolve_access(c.key, c.window, c.webview, CallerOrigin::local()).has_value(), c.allowed);
    }
}

// Without an application manifest, local content runs bare-named commands
// without a check; remote pages and service commands are checked as ever.
TEST(AccessCheck, WithoutAppManifestLocalBareKeysRunUnchecked) {
    ManifestMap manifests = sample_manifests();
    // Removing the application manifest is what switches bare names to unchecked for local
    // callers.
    manifests.erase(std::string(app_manifest_key));
    auto r = resolve_grants(manifests, std::vector<GrantSet>{grant({"core:window:allow-title"})});
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_app_manifest);
    AccessAuthority authority = build_access_authority(std::move(manifests), std::move(r).value());
    const CallerOrigin remote = page("https://a.example/");
    // Bare names from local content pass whatever the window or web view, with the verdict
    // allowed_unchecked rather than allowed.
    EXPECT_EQ(authority.decide("anything", "main", "main", CallerOrigin::local()).verdict,
              AccessVerdict::allowed_unchecked);
    EXPECT_EQ(authority.decide("anything", "other", "other", CallerOrigin::local()).verdict,
              AccessVerdict::allowed_unchecked);
    EXPECT_EQ(authority.decide("anything", "main", "main", remote).verdict, AccessVerdict::refused);
    // close was never granted here, so service commands stay refused even for local content.
    EXPECT_EQ(authority.decide("plugin:window|close", "main", "main", CallerOrigin::local()).verdict,
              AccessVerdict::refused);
    EXPECT_EQ(authority.decide("plugin:window|title", "main", "main", CallerOrigin::local()).verdict,
              AccessVerdict::allowed);
}

TEST(AccessCheck, LocalAndRemoteContextsNeverMix) {
    ResolvedAccess access = resolve({grant({"allow-run"}, {GrantOrigin::remote_origin("https://a.example")}),
                                     grant({"allow-stop"}, {GrantOrigin::local()})});
    AccessAuthority authority = build_access_authority(sample_manifests(), std::move(access));
    EXPECT_FALSE(authority.resolve_access("run", "main", "main", CallerOrigin::local()));
    // Only the origin counts: the path, query and fragment of the page are ignored.
    EXPECT_TRUE(authority.resolve_access("run", "main", "main", page("https://a.example/x?y#z")));
    EXPECT_FALSE(authority.resolve_access("run", "main", "main", page("https://b.example/")));
    EXPECT_FALSE(authority.resolve_access("stop", "main", "main", page("https://a.example/")));
    EXPECT_TRUE(authority.resolve_access("stop", "main", "main", CallerOrigin::local()));
}

TEST(InsertHelpers, GiveBackWhatTheyReplace) {
    ScopeValue::Object object;
    // Each insert helper returns nothing on a fresh key and the displaced value on a repeat, while
    // the map keeps the new value.
    EXPECT_FALSE(insert_scope_field(object, "url", ScopeValue("a")).has_value());
    auto old = insert_scope_field(object, "url", ScopeValue("b"));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(*old, ScopeValue("a"));
    EXPECT_EQ(object.at("url"), ScopeValue("b"));

    GlobalScopeMap scopes;
    EXPECT_FALSE(insert_global_scope(scopes, "opener", AccessScope{{ScopeValue(1)}, {}}).has_value());
    auto replaced = insert_global_scope(scopes, "opener", AccessScope{{ScopeValue(2)}, {}});
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->allow, std::vector<ScopeValue>{ScopeValue(1)});

    CommandGrantMap commands;
    EXPECT_FALSE(insert_resolved_command(commands, "k", std::vector<ResolvedCommandEntry>(2)).has_value());
    auto list = insert_resolved_command(commands, "k", std::vector<ResolvedCommandEntry>(1));
    ASSERT_TRUE(list.has_value());
    // The list handed back is the earlier two-entry vector, not the new one-entry list.
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ(commands.at("k").size(), 1u);
}

TEST(ScopeValueTest, KindsFieldsAndEquality) {
    const ScopeValue object(ScopeValue::Object{{"url", ScopeValue("x")}, {"n", ScopeValue(nullptr)}});
    EXPECT_EQ(object.kind(), ScopeValue::Kind::object);
    ASSERT_NE(object.field("url"), nullptr);
    EXPECT_EQ(*object.field("url")->as_text(), "x");
    EXPECT_TRUE(object.field("n")->is_null());
    EXPECT_EQ(object.field("missing"), nullptr);
    // field() returns null both for a missing key and for a value that is not an object.
    EXPECT_EQ(ScopeValue("x").field("url"), nullptr);
    EXPECT_EQ(ScopeValue(true).kind(), ScopeValue::Kind::boolean);
    EXPECT_EQ(ScopeValue(1.5).kind(), ScopeValue::Kind::number);
    EXPECT_EQ(ScopeValue(ScopeValue::List{ScopeValue(1)}).kind(), ScopeValue::Kind::list);
    // Equality takes the kind into account: text "1" differs from number 1, and a default (null)
    // value differs from false.
    EXPECT_NE(ScopeValue("1"), ScopeValue(1));
    EXPECT_NE(ScopeValue(), ScopeValue(false));
    // Lists compare deeply, down into nested objects.
    EXPECT_EQ(ScopeValue(ScopeValue::List{object}), ScopeValue(ScopeValue::List{object}));
}

TEST(TypedValueStoreTest, MakesEachTypeOnce) {
    TypedValueStore store;
    int made = 0;
    // get_or_init runs its initialiser only when the type has no value yet, and both calls return
    // a reference to the same stored int.
    const int& a = store.get_or_init<int>([&] { return ++made; });
    const int& b = store.get_or_init<int>([&] { return ++made; });
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(made, 1);
    // get returns null for a type that was never stored rather than creating it.
    EXPECT_EQ(store.get<double>(), nullptr);
    store.get_or_init<std::string>([] { return std::string("x"); });
    EXPECT_EQ(store.size(), 2u);
    // Moving the store carries its values over, so the string stored before the move is still
    // reachable.
    TypedValueStore moved(std::move(store));
    ASSERT_NE(moved.get<std::string>(), nullptr);
    EXPECT_EQ(*moved.get<std::string>(), "x");
}

}  // namespace
