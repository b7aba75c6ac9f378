/*
 * Decides whether a caller may invoke a command, using grant maps that build_access_authority
 * moves in from a ResolvedAccess. decide first checks a bypass for local app commands when no app
 * manifest exists, then resolve_access checks the deny map before the allow map and returns the
 * allow entries whose labels and origin match the caller. command_key builds the keys of both
 * maps, so lookups must use it too. build_access_authority also creates one empty TypedValueStore
 * per command-scope id, so command_scope and command_scope_cache find the same ids.
 */
#include <algorithm>

#include "webhost/acl.hpp"

namespace webhost {

namespace {

// Used by command_key to build plugin keys and by decide to tell plugin commands from app
// commands.
constexpr std::string_view plugin_prefix = "plugin:";

// try_emplace leaves `value` untouched when the key already exists, so it can still be moved into
// the slot; returns the displaced value, or none for a new key.
template <class Map, class Value>
std::optional<Value> insert_replacing(Map& map, std::string key, Value value) {
    auto [it, inserted] = map.try_emplace(std::move(key), std::move(value));
    if (inserted) return std::nullopt;
    std::optional<Value> old(std::move(it->second));
    it->second = std::move(value);
    return old;
}

// An empty pattern list never matches.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) noexcept {
    for (const GlobPattern& p : patterns)
        if (p.matches(label)) return true;
    return false;
}

// The entries of `key` in `map` that match the caller, copied in order.
std::vector<ResolvedCommandEntry> matching_entries(const CommandGrantMap& map, std::string_view key,
                                                   std::string_view window_label,
                                                   std::string_view webview_label,
                                                   const CallerOrigin& origin) {
    std::vector<ResolvedCommandEntry> out;
    auto it = map.find(key);
    // An unknown key gives an empty vector, which resolve_access reads as not allowed.
    if (it == map.end()) return out;
    for (const ResolvedCommandEntry& entry : it->second)
        if (entry.matches(window_label, webview_label, origin)) out.push_back(entry);
    return out;
}

bool any_entry_matches(const CommandGrantMap& map, std::string_view key, std::string_view window_label,
                       std::string_view webview_label, const CallerOrigin& origin) noexcept {
    // Skips the lookup for an empty map, the usual case for the deny map.
    if (map.empty()) return false;
    auto it = map.find(key);
    if (it == map.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const ResolvedCommandEntry& e) {
        return e.matches(window_label, webview_label, origin);
    });
}

}  // namespace

// App commands keep their bare name; any other manifest gives "plugin:<service>|<command>", e.g.
// "core:event" with "emit" gives "plugin:event|emit". The reserve is the exact final length, so
// the key is allocated once.
std::string command_key(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == app_manifest_key) return std::string(command);
    std::string_view service = scope_service_name(manifest_key);
    std::string key;
    key.reserve(plugin_prefix.size() + service.size() + 1 + command.size());
    key.append(plugin_prefix).append(service).append(1, '|').append(command);
    return key;
}

// "core:window" gives "window"; "core:" alone, or a key without the prefix, is returned unchanged.
std::string_view scope_service_name(std::string_view manifest_key) noexcept {
    constexpr std::string_view core_prefix = "core:";
    if (manifest_key.starts_with(core_prefix) && manifest_key.size() > core_prefix.size())
        return manifest_key.substr(core_prefix.size());
    return manifest_key;
}

// A local context matches only a local origin; a remote one needs a page URL that its pattern
// matches, and an origin without a page never matches.
bool CallerContext::matches(const CallerOrigin& origin) const noexcept {
    if (is_local()) return origin.is_local();
    const url::ParsedUrl* page = origin.page();
    return page != nullptr && remote_->matches(*page);
}

// The labels pass when either the webview label or the window label matches, so an entry with both
// glob lists empty never matches.
bool ResolvedCommandEntry::matches(std::string_view window_label, std::string_view webview_label,
                                   const CallerOrigin& origin) const noexcept {
    // Labels first: they are cheap, the origin pattern is not.
    if (!any_matches(webviews, webview_label) && !any_matches(windows, window_label)) return false;
    return context.matches(origin);
}

std::optional<std::vector<ResolvedCommandEntry>> insert_resolved_command(
    CommandGrantMap& map, std::string key, std::vector<ResolvedCommandEntry> entries) {
    return insert_replacing(map, std::move(key), std::move(entries));
}

std::optional<AccessScope> insert_global_scope(GlobalScopeMap& map, std::string service, AccessScope scope) {
    return insert_replacing(map, std::move(service), std::move(scope));
}

// E.g. "Command plugin:fs|read not allowed by ACL".
std::string not_allowed_message(std::string_view command_key) {
    std::string text = "Command ";
    text.append(command_key).append(" not allowed by ACL");
    return text;
}

// --- TypedValueStore ---

TypedValueStore::TypedValueStore(TypedValueStore&& other) noexcept {
    // Only the source is locked: the new object is not yet visible to other threads. The mutex is
    // not moved; this object keeps its own.
    std::lock_guard lock(other.mutex_);
    values_ = std::move(other.values_);
}

TypedValueStore& TypedValueStore::operator=(TypedValueStore&& other) noexcept {
    // Self-move is skipped because locking the same mutex twice is undefined; scoped_lock takes
    // both locks without deadlocking against a move in the other direction.
    if (this != &other) {
        std::scoped_lock lock(mutex_, other.mutex_);
        values_ = std::move(other.values_);
    }
    return *this;
}

std::size_t TypedValueStore::size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
}

// --- AccessAuthority ---

std::optional<std::vector<ResolvedCommandEntry>> AccessAuthority::resolve_access(
    std::string_view key, std::string_view window_label, std::string_view webview_label,
    const CallerOrigin& origin) const {
    // Deny wins: one matching deny entry refuses the call even when allow entries match.
    if (any_entry_matches(denied_commands_, key, window_label, webview_label, origin)) return std::nullopt;
    std::vector<ResolvedCommandEntry> entries =
        matching_entries(allowed_commands_, key, window_label, webview_label, origin);
    // An empty list is never returned, so a present result always has at least one entry.
    if (entries.empty()) return std::nullopt;
    return entries;
}

AccessDecision AccessAuthority::decide(std::string_view key, std::string_view window_label,
                                       std::string_view webview_label, const CallerOrigin& origin) const {
    AccessDecision decision;
    // Local calls to app commands skip all lookups while there is no app manifest; plugin commands
    // are always checked.
    if (!key.starts_with(plugin_prefix) && origin.is_local() && !has_app_manifest_) {
        decision.verdict = AccessVerdict::allowed_unchecked;
        return decision;
    }
    // On refusal the decision keeps its default-constructed verdict and an empty access list.
    if (auto list = resolve_access(key, window_label, webview_label, origin)) {
        decision.verdict = AccessVerdict::allowed;
        decision.access_list = std::move(*list);
    }
    return decision;
}

// Returned pointers point into the authority's maps and live as long as it does.
const AccessScope* AccessAuthority::global_scope(std::string_view service) const noexcept {
    auto it = global_scopes_.find(service);
    return it == global_scopes_.end() ? nullptr : &it->second;
}

const AccessScope* AccessAuthority::command_scope(std::uint64_t id) const noexcept {
    auto it = command_scopes_.find(id);
    return it == command_scopes_.end() ? nullptr : &it->second;
}

// build_access_authority makes a store for every command-scope id, so null here means the id has
// no command scope.
const TypedValueStore* AccessAuthority::command_scope_cache(std::uint64_t id) const noexcept {
    auto it = command_scope_cache_.find(id);
    return it == command_scope_cache_.end() ? nullptr : &it->second;
}

AccessAuthority build_access_authority(ManifestMap manifests, ResolvedAccess access) {
    AccessAuthority authority;
    authority.manifests_ = std::move(manifests);
    authority.allowed_commands_ = std::move(access.allowed_commands);
    authority.denied_commands_ = std::move(access.denied_commands);
    authority.command_scopes_ = std::move(access.command_scopes);
    authority.global_scopes_ = std::move(access.global_scopes);

    // One empty store per command-scope key: collect the keys, sort them and
    // load them in one ascending pass.
    std::vector<std::uint64_t> ids;
    ids.reserve(authority.command_scopes_.size());
    for (const auto& [id, scope] : authority.command_scopes_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    // The ids come from a map's keys and so are distinct; the empty tuple default-constructs each
    // store in place.
    for (std::uint64_t id : ids)
        authority.command_scope_cache_.emplace_hint(authority.command_scope_cache_.end(), std::piecewise_construct,
                                                    std::forward_as_tuple(id), std::forward_as_tuple());

    // Read by decide for its bypass of the checks.
    authority.has_app_manifest_ = access.has_app_manifest;
    return authority;
}

}  // namespace webhost
