// Resolution of grant sets over the permission manifests.
#include <algorithm>
#include <set>

#include "webhost/acl.hpp"

namespace webhost {

namespace {

// Depth starts at 0 for a grant set's reference and grows by one per group level, so it also stops
// a group that includes itself, directly or through others.
constexpr int max_group_depth = 16;

// A permission reached from a grant set, with the manifest it belongs to.
struct GrantedPermission {
    // Views the key stored in the ManifestMap, so it lives only as long as the manifests.
    std::string_view manifest_key;
    const AccessPermission* permission;
};

// One entry still to be compiled: which set and which of its origins.
struct PlannedEntry {
    const GrantSet* set;
    const GrantOrigin* origin;
    std::optional<std::uint64_t> scope;
};

using Plan = std::map<std::string, std::vector<PlannedEntry>, std::less<>>;

// Holds a reference to the manifests; it must not outlive them.
class Expander {
public:
    explicit Expander(const ManifestMap& manifests) : manifests_(manifests) {}

    // Adds the permissions `reference` stands for to `out` (each once).
    Expected<void, std::string> expand(std::string_view context_manifest, std::string_view reference,
                                       int depth, std::vector<GrantedPermission>& out) {
        if (depth > max_group_depth)
            return unexpected("permission groups nest too deeply at `" + std::string(reference) + "`");
        std::string_view manifest_key = context_manifest;
        std::string_view name = reference;
        // Splits at the last colon: "core:event:default" gives manifest "core:event" and name
        // "default"; a name without a colon is looked up in the context manifest.
        if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
            manifest_key = reference.substr(0, colon);
            name = reference.substr(colon + 1);
        }
        auto m = manifests_.find(manifest_key);
        if (m == manifests_.end())
            return unexpected("unknown permission `" + std::string(reference) + "`: no manifest `" +
                              std::string(manifest_key) + "`");
        const PermissionManifest& manifest = m->second;
        const PermissionGroup* group = nullptr;
        // Groups are looked up before permissions, so a group hides a permission of the same name;
        // "default" falls back to an ordinary lookup when the manifest has no default group.
        if (name == "default" && manifest.default_group) {
            group = &*manifest.default_group;
        } else if (auto g = manifest.permission_groups.find(name); g != manifest.permission_groups.end()) {
            group = &g->second;
        } else if (auto p = manifest.permissions.find(name); p != manifest.permissions.end()) {
            const AccessPermission* permission = &p->second;
            // Deduplicates by pointer identity with a linear scan, keeping the order in which
            // permissions are first reached.
            bool seen = std::any_of(out.begin(), out.end(),
                                    [&](const GrantedPermission& g) { return g.permission == permission; });
            if (!seen) out.push_back({m->first, permission});
            return {};
        } else {
            return unexpected("unknown permission `" + std::string(reference) + "`");
        }
        // Members resolve in the group's own manifest, so unqualified names stay in it; the first
        // error is returned as is, leaving `out` partly filled.
        for (const std::string& member : group->permissions)
            if (auto r = expand(m->first, member, depth + 1, out); !r) return r;
        return {};
    }

private:
    const ManifestMap& manifests_;
};

void append_scope(std::vector<ScopeValue>& to, const std::optional<std::vector<ScopeValue>>& from) {
    if (from) to.insert(to.end(), from->begin(), from->end());
}

Expected<std::vector<GlobPattern>, std::string> compile_globs(const std::vector<std::string>& texts) {
    std::vector<GlobPattern> globs;
    globs.reserve(texts.size());
    for (const std::string& text : texts) {
        auto glob = parse_window_glob(text);
        if (!glob) return unexpected(std::move(glob).error());
        globs.push_back(std::move(glob).value());
    }
    return globs;
}

// Builds one entry for one origin of a set: the set's window and webview globs, a remote context
// when the origin names a remote URL, and the planned scope id. Without a remote URL the context
// keeps its default-constructed value.
Expected<ResolvedCommandEntry, std::string> compile_entry(const PlannedEntry& planned) {
    ResolvedCommandEntry entry;
    auto windows = compile_globs(planned.set->windows);
    if (!windows) return unexpected(std::move(windows).error());
    entry.windows = std::move(windows).value();
    auto webviews = compile_globs(planned.set->webviews);
    if (!webviews) return unexpected(std::move(webviews).error());
    entry.webviews = std::move(webviews).value();
    if (planned.origin->remote) {
        auto pattern = parse_remote_url_pattern(*planned.origin->remote);
        if (!pattern) return unexpected(std::move(pattern).error());
        entry.context = CallerContext::remote(std::move(pattern).value());
    }
    entry.scope = planned.scope;
    return entry;
}

// Compiles the planned entries key by key, in key order; the keys move on.
Expected<void, std::string> compile_plan(Plan& plan, CommandGrantMap& out) {
    // extract moves each key and its vector out without copying. On an error the keys not yet
    // compiled stay in `plan`.
    while (!plan.empty()) {
        auto node = plan.extract(plan.begin());
        std::vector<ResolvedCommandEntry> entries;
        entries.reserve(node.mapped().size());
        for (const PlannedEntry& p : node.mapped()) {
            auto entry = compile_entry(p);
            if (!entry) return unexpected(std::move(entry).error());
            entries.push_back(std::move(entry).value());
        }
        insert_resolved_command(out, std::move(node.key()), std::move(entries));
    }
    return {};
}

}  // namespace

Expected<ResolvedAccess, std::string> resolve_grants(const ManifestMap& manifests,
                                                     std::span<const GrantSet> sets) {
    ResolvedAccess access;
    Plan allowed;
    Plan denied;
    std::set<const AccessPermission*> global_contributors;
    std::map<std::string_view, AccessScope> global_scopes;
    // Ids are shared by all sets and by both allow and deny, so each id is unique in
    // command_scopes; 1 is the first id given.
    std::uint64_t next_scope = 1;
    Expander expander(manifests);

    for (const GrantSet& set : sets) {
        std::vector<GrantedPermission> granted;
        granted.reserve(128);
        // Unqualified references in a grant set name permissions of the app manifest; the first
        // failing reference aborts the whole resolution.
        for (const std::string& reference : set.permissions)
            if (auto r = expander.expand(app_manifest_key, reference, 0, granted); !r)
                return unexpected(std::move(r).error());

        // The set's commands, each once, with the scopes its permissions give them.
        std::map<std::string, AccessScope, std::less<>> set_allowed;
        std::map<std::string, AccessScope, std::less<>> set_denied;
        for (const GrantedPermission& g : granted) {
            const AccessPermission& p = *g.permission;
            // A permission with scope values but no commands adds to its service's global scope.
            // global_contributors makes it add only once, even when several sets reach it.
            if (p.commands_allow.empty() && p.commands_deny.empty()) {
                if ((p.scope_allow || p.scope_deny) && global_contributors.insert(&p).second) {
                    // The key views the manifest key, so global_scopes is only valid while the
                    // manifests are.
                    AccessScope& scope = global_scopes[scope_service_name(g.manifest_key)];
                    append_scope(scope.allow, p.scope_allow);
                    append_scope(scope.deny, p.scope_deny);
                }
                continue;
            }
            // A command named by several permissions of one set gets one AccessScope, holding
            // their values in the order the permissions were reached.
            for (const std::string& command : p.commands_allow) {
                AccessScope& scope = set_allowed[command_key(g.manifest_key, command)];
                append_scope(scope.allow, p.scope_allow);
                append_scope(scope.deny, p.scope_deny);
            }
            for (const std::string& command : p.commands_deny) {
                AccessScope& scope = set_denied[command_key(g.manifest_key, command)];
                append_scope(scope.allow, p.scope_allow);
                append_scope(scope.deny, p.scope_deny);
            }
        }

        // A command with any scope values gets a fresh id and its scope moves into
        // access.command_scopes; one with none gets no id. Then one PlannedEntry per origin of the
        // set is appended, so a set without origins adds no entries yet may still use up an id.
        auto plan_set = [&](std::map<std::string, AccessScope, std::less<>>& commands, Plan& plan) {
            while (!commands.empty()) {
                auto node = commands.extract(commands.begin());
                AccessScope& scope = node.mapped();
                std::optional<std::uint64_t> scope_id;
                if (!scope.allow.empty() || !scope.deny.empty()) {
                    scope_id = next_scope++;
                    access.command_scopes.emplace(*scope_id, std::move(scope));
                }
                auto it = plan.find(node.key());
                // Only missing keys are inserted, so entries from earlier sets for the same key
                // are kept and later ones appended.
                if (it == plan.end()) it = plan.emplace(std::move(node.key()), std::vector<PlannedEntry>()).first;
                std::vector<PlannedEntry>& entries = it->second;
                for (const GrantOrigin& origin : set.origins) entries.push_back({&set, &origin, scope_id});
            }
        };
        plan_set(set_allowed, allowed);
        plan_set(set_denied, denied);
    }

    // Copies each key into an owned string, as the views point into the manifests.
    for (auto& [service, scope] : global_scopes)
        insert_global_scope(access.global_scopes, std::string(service), std::move(scope));
    // Allow is compiled before deny; the first error discards everything resolved so far.
    if (auto r = compile_plan(allowed, access.allowed_commands); !r) return unexpected(std::move(r).error());
    if (auto r = compile_plan(denied, access.denied_commands); !r) return unexpected(std::move(r).error());
    access.has_app_manifest = manifests.contains(app_manifest_key);
    return access;
}

}  // namespace webhost
