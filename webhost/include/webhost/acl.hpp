// Access control: permission manifests, resolved command grants and the
// access authority that checks every command request.
//
// The application describes what pages may call in two pieces of data:
//  - permission manifests: per service (and one for the application's own
//    commands) the permissions it offers, each allowing or denying commands
//    and possibly carrying scope values, plus named groups of permissions;
//  - grant sets: which permissions pages in which windows, from which caller
//    contexts (local content or remote origins), hold.
// `resolve_grants` turns grant sets into a `ResolvedAccess` (per command key
// the list of grant entries), and `build_access_authority` joins it with the
// manifests into the `AccessAuthority` the bridge consults for every request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "webhost/expected.hpp"
#include "webhost/glob.hpp"
#include "webhost/remote_origin.hpp"
#include "webhost/scope_value.hpp"
#include "webhost/url.hpp"

namespace webhost {

// ---------------------------------------------------------------------------
// Permission manifests

// The key of the application's own manifest. Its commands are addressed by
// their bare names; a grant names its permissions without a manifest prefix.
inline constexpr std::string_view app_manifest_key = "__app-acl__";

// A named bundle of permissions. Members are permission or group identifiers:
// bare ones refer to the group's own manifest, "<manifest>:<name>" to another.
struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;

    friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

struct AccessPermission {
    std::string identifier;  // equals the permission's key in its manifest
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::string> description;
    std::optional<std::vector<ScopeValue>> scope_allow;
    std::optional<std::vector<ScopeValue>> scope_deny;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;  // positive when present
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_group;  // the group named "default"
    std::optional<ScopeValue> scope_schema;
    std::map<std::string, AccessPermission, std::less<>> permissions;
    std::map<std::string, PermissionGroup, std::less<>> permission_groups;
};

// Manifest key -> manifest: "core:<service>" for a core service, the service
// name for any other service, `app_manifest_key` for the application.
using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// The command key a page uses for `command` of the manifest `manifest_key`:
// the bare name for the application's manifest, "plugin:<service>|<command>"
// otherwise (the service of "core:<service>" is <service>).
std::string command_key(std::string_view manifest_key, std::string_view command);

// The service name a manifest's global scope is registered under: <service>
// for "core:<service>", the key itself otherwise.
std::string_view scope_service_name(std::string_view manifest_key) noexcept;

// ---------------------------------------------------------------------------
// Resolved grants

// An allow list and a deny list of scope values.
struct AccessScope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;

    friend bool operator==(const AccessScope&, const AccessScope&) = default;
};

// Where a request comes from, as the platform decides it from the calling web
// view's current URL: local content (a page the application serves itself),
// or a remote page with its URL.
class CallerOrigin {
public:
    static CallerOrigin local() noexcept { return CallerOrigin(); }
    static CallerOrigin remote(url::ParsedUrl page) { return CallerOrigin(std::move(page)); }

    bool is_local() const noexcept { return !page_.has_value(); }
    const url::ParsedUrl* page() const noexcept { return page_ ? &*page_ : nullptr; }

private:
    CallerOrigin() noexcept = default;
    explicit CallerOrigin(url::ParsedUrl page) : page_(std::move(page)) {}
    std::optional<url::ParsedUrl> page_;
};

// Where a grant entry may be called from: local content, or pages whose URL
// matches a remote origin pattern.
class CallerContext {
public:
    static CallerContext local() noexcept { return CallerContext(); }
    static CallerContext remote(RemoteOriginPattern pattern) { return CallerContext(std::move(pattern)); }

    bool is_local() const noexcept { return !remote_.has_value(); }
    // The remote origin, or null for local content.
    const RemoteOriginPattern* remote_origin() const noexcept { return remote_ ? &*remote_ : nullptr; }

    // Both local, or both remote and the page's URL lies in the origin.
    bool matches(const CallerOrigin& origin) const noexcept;

private:
    CallerContext() noexcept = default;
    explicit CallerContext(RemoteOriginPattern p) : remote_(std::move(p)) {}
    std::optional<RemoteOriginPattern> remote_;
};

// One grant of one command key.
struct ResolvedCommandEntry {
    std::vector<GlobPattern> windows;   // matched against the hosting window's label
    std::vector<GlobPattern> webviews;  // matched against the calling web view's label
    CallerContext context = CallerContext::local();
    std::optional<std::uint64_t> scope;  // key into the command-scope map

    // The caller context matches `origin`, and a web-view pattern matches the
    // web view's label or a window pattern the window's label.
    bool matches(std::string_view window_label, std::string_view webview_label,
                 const CallerOrigin& origin) const noexcept;
};

using CommandGrantMap = std::map<std::string, std::vector<ResolvedCommandEntry>, std::less<>>;
using CommandScopeMap = std::map<std::uint64_t, AccessScope>;
using GlobalScopeMap = std::map<std::string, AccessScope, std::less<>>;

struct ResolvedAccess {
    CommandGrantMap allowed_commands;
    CommandGrantMap denied_commands;
    CommandScopeMap command_scopes;
    GlobalScopeMap global_scopes;
    // The application has a manifest of its own: its bare-named commands are
    // checked like every other (see AccessAuthority::decide).
    bool has_app_manifest = false;
};

// Inserts, giving back the replaced value or none.
std::optional<std::vector<ResolvedCommandEntry>> insert_resolved_command(
    CommandGrantMap& map, std::string key, std::vector<ResolvedCommandEntry> entries);
std::optional<AccessScope> insert_global_scope(GlobalScopeMap& map, std::string service, AccessScope scope);

// ---------------------------------------------------------------------------
// Grant sets and their resolution

// A caller context of a grant set, before compilation: local content, or a
// remote origin by its pattern text.
struct GrantOrigin {
    std::optional<std::string> remote;  // none: local content

    static GrantOrigin local() { return {}; }
    static GrantOrigin remote_origin(std::string_view text) { return {std::string(text)}; }
};

// The permissions that pages in the matching windows (or web views), from the
// listed caller contexts, hold. A permission reference is one of:
//  - "<manifest>:<permission>" or "<manifest>:<group>" ("core:window:allow-create");
//  - "<manifest>:default", the manifest's default group ("core:default");
//  - a bare identifier, a permission or group of the application's manifest
//    ("allow-open-embedded").
struct GrantSet {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<GrantOrigin> origins;
    std::vector<std::string> permissions;
};

// Applies the grant sets in order. Every command a set allows (or denies)
// gets, per caller context of the set in its order, one entry in the allowed
// (or denied) map; a key granted by several sets holds the earlier set's
// entries first. A set grants a command once however many of its permissions
// name it. Every entry compiles its own window and web-view globs and its own
// origin pattern. Scopes of permissions that name no command go to the global
// scope of their manifest's service (once per permission); scopes of
// permissions with commands become command scopes of the entries of those
// commands. The application-manifest flag is set when `manifests` holds the
// application's manifest.
//
// Errors: an unknown manifest, permission or group ("unknown permission ..."),
// a group nesting deeper than 16, and the pattern libraries' own error texts
// for a glob or origin pattern that does not compile.
Expected<ResolvedAccess, std::string> resolve_grants(const ManifestMap& manifests,
                                                     std::span<const GrantSet> sets);

// ---------------------------------------------------------------------------
// Access authority

// A store of values keyed by their type, filled on first use: where a service
// keeps what it derived from a scope (compiled globs, say). Safe for
// concurrent use; a value, once stored, lives as long as the store.
class TypedValueStore {
public:
    TypedValueStore() = default;
    TypedValueStore(TypedValueStore&& other) noexcept;
    TypedValueStore& operator=(TypedValueStore&& other) noexcept;

    // The stored T, made by `make()` on first use.
    template <class T, class Make>
    const T& get_or_init(Make&& make) const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end())
            it = values_.emplace(std::type_index(typeid(T)), std::make_shared<const T>(make())).first;
        return *static_cast<const T*>(it->second.get());
    }
    template <class T>
    const T* get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<const T*>(it->second.get());
    }
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    mutable std::map<std::type_index, std::shared_ptr<const void>> values_;
};

// What the bridge does with a request.
enum class AccessVerdict {
    allowed,            // run it; the access list goes with it to the handler
    allowed_unchecked,  // run it without an access list (see decide)
    refused,            // reject with not_allowed_message(key); no handler runs
};

struct AccessDecision {
    AccessVerdict verdict = AccessVerdict::refused;
    std::vector<ResolvedCommandEntry> access_list;  // the matching entries, in table order

    bool allowed() const noexcept { return verdict != AccessVerdict::refused; }
};

// The text a refused request is rejected with.
std::string not_allowed_message(std::string_view command_key);

// Built once from the manifests and the resolved grants and never changed.
// Every method is const and safe for concurrent readers; the platform keeps
// the authority behind one lock all the same.
class AccessAuthority {
public:
    AccessAuthority() = default;
    AccessAuthority(AccessAuthority&&) noexcept = default;
    AccessAuthority& operator=(AccessAuthority&&) noexcept = default;

    // The access check: the entries of `key` in the allowed map that match
    // the caller (see ResolvedCommandEntry::matches), copied in table order;
    // none when the key is absent, no entry matches, or an entry of the
    // denied map matches.
    std::optional<std::vector<ResolvedCommandEntry>> resolve_access(
        std::string_view key, std::string_view window_label, std::string_view webview_label,
        const CallerOrigin& origin) const;

    // The bridge's decision for a request. A bare key (one that does not
    // begin with "plugin:") names an application command: from local content,
    // when the application has no manifest of its own, it is allowed without
    // a check or list. Every other request is allowed exactly when
    // resolve_access gives a list, and carries that list. The platform's own
    // internal commands are the bridge's business and do not come here.
    AccessDecision decide(std::string_view key, std::string_view window_label,
                          std::string_view webview_label, const CallerOrigin& origin) const;

    // The scope registered for `service`, or null.
    const AccessScope* global_scope(std::string_view service) const noexcept;
    // The scope an entry refers to, or null.
    const AccessScope* command_scope(std::uint64_t id) const noexcept;

    // Caches for what services derive from the scopes: one store per
    // command-scope key (null for an unknown key), and one for the global scopes.
    const TypedValueStore* command_scope_cache(std::uint64_t id) const noexcept;
    const TypedValueStore& global_scope_cache() const noexcept { return global_scope_cache_; }

    const ManifestMap& manifests() const noexcept { return manifests_; }
    const CommandGrantMap& allowed_commands() const noexcept { return allowed_commands_; }
    const CommandGrantMap& denied_commands() const noexcept { return denied_commands_; }
    const CommandScopeMap& command_scopes() const noexcept { return command_scopes_; }
    const GlobalScopeMap& global_scopes() const noexcept { return global_scopes_; }
    bool has_app_manifest() const noexcept { return has_app_manifest_; }

private:
    friend AccessAuthority build_access_authority(ManifestMap, ResolvedAccess);

    ManifestMap manifests_;
    CommandGrantMap allowed_commands_;
    CommandGrantMap denied_commands_;
    CommandScopeMap command_scopes_;
    GlobalScopeMap global_scopes_;
    std::map<std::uint64_t, TypedValueStore> command_scope_cache_;
    TypedValueStore global_scope_cache_;
    bool has_app_manifest_ = false;
};

// Moves the manifests and the resolved grants in and makes the caches: one
// empty store per command-scope key, and one for the global scopes.
AccessAuthority build_access_authority(ManifestMap manifests, ResolvedAccess access);

}  // namespace webhost
