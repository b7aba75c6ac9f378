// The permission manifests. Every command of a manifest has an `allow-` and a
// `deny-` permission (the command name with hyphens for underscores); the
// default group of a service lists its standard `allow-` permissions.
#include <span>
#include <string_view>

#include "access.hpp"

namespace korv::context {

namespace {

using webhost::AccessPermission;
using webhost::ManifestMap;
using webhost::PermissionGroup;
using webhost::PermissionManifest;
using webhost::ScopeValue;

using Names = std::span<const std::string_view>;

// --- The application's own commands ---

constexpr std::string_view app_commands[] = {"close_embedded", "open_embedded", "resize_embedded"};

// --- The platform's core services: commands in byte order, then the
// commands whose allow- permission the default group holds, in group order ---

constexpr std::string_view app_service_commands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
    "set_dock_visibility", "supports_multiple_windows", "version",
    "webhost_version",  // the platform's version
};
// Seven of the fifteen app-service commands stay out of the default group: app_hide, app_show,
// default_window_icon, fetch_data_store_identifiers, remove_data_store, set_app_theme and
// set_dock_visibility. A page reaches them only through a grant naming their allow- permission.
constexpr std::string_view app_service_defaults[] = {
    "version", "name", "webhost_version", "identifier", "bundle_type", "register_listener",
    "remove_listener", "supports_multiple_windows",
};

// The event, image, menu, path, resources and tray default groups each list every command of their
// service, only reordered; the command arrays themselves stay in byte order so that the keys
// command_manifest inserts arrive ascending.
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view event_defaults[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view image_defaults[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view menu_commands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text",
};
constexpr std::string_view menu_defaults[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
    "is_checked", "set_checked", "set_icon",
};

constexpr std::string_view path_commands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view path_defaults[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};

constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view resources_defaults[] = {"close"};

constexpr std::string_view tray_commands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};
constexpr std::string_view tray_defaults[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click",
};

constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
    "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show", "webview_size",
};
// Only four webview commands are default; creating web views and windows and setting web-view
// position and size, as well as closing web views, are instead granted by name in shared_grants.
constexpr std::string_view webview_defaults[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
};

constexpr std::string_view window_commands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "request_user_attention", "scale_factor", "scene_identifier",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
    "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
    "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
    "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
};
// Queries of window and monitor state plus internal_toggle_maximize; no setter, show, hide, create
// or close command is here, so window creation is granted separately as core:window:allow-create.
constexpr std::string_view window_defaults[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
    "theme", "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize",
};

// --- The link opener ---

constexpr std::string_view opener_commands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// open_path gets its allow- and deny- permissions but stays out of this group, so opener:default
// lets pages open URLs and reveal files but not open paths.
constexpr std::string_view opener_defaults[] = {"open_url", "reveal_item_in_dir"};
// The URLs the opener may open, as globs over the whole URL text.
constexpr std::string_view opener_default_url_id = "allow-default-urls";
constexpr std::string_view opener_default_urls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Prefixes the command with hyphens in place of underscores, e.g. ("deny-",
// "set_icon_as_template") gives "deny-set-icon-as-template"; the reserve is exact because the swap
// keeps the length.
std::string permission_id(std::string_view prefix, std::string_view command) {
    std::string id;
    id.reserve(prefix.size() + command.size());
    id.append(prefix);
    for (char c : command) id.push_back(c == '_' ? '-' : c);
    return id;
}

// Keys the permission by a copy of its identifier, taken before the permission is moved in; the
// hint at end() fits callers that add keys in ascending order.
void add_permission(PermissionManifest& manifest, AccessPermission permission) {
    std::string key = permission.identifier;
    manifest.permissions.emplace_hint(manifest.permissions.end(), std::move(key), std::move(permission));
}

// Starts an empty group named default with room for `size` members, so a caller that appends
// afterwards, as opener_manifest does, passes the final count.
PermissionGroup default_group(std::size_t size) {
    PermissionGroup group;
    group.identifier = "default";
    group.permissions.reserve(size);
    return group;
}

// The allow- and deny- permission of every command, and, when `defaults` is
// given, the default group of their allow- permissions.
PermissionManifest command_manifest(Names commands, Names defaults, std::size_t extra_members = 0) {
    // Two passes rather than one keep the keys ascending: every allow- id sorts before every deny-
    // id, and swapping _ for - keeps the byte order of these command lists because both characters
    // sort before every letter.
    PermissionManifest manifest;
    for (std::string_view command : commands) {
        AccessPermission allow;
        allow.identifier = permission_id("allow-", command);
        allow.commands_allow.emplace_back(command);
        add_permission(manifest, std::move(allow));
    }
    for (std::string_view command : commands) {
        AccessPermission deny;
        deny.identifier = permission_id("deny-", command);
        deny.commands_deny.emplace_back(command);
        add_permission(manifest, std::move(deny));
    }
    // An empty defaults list, as for the application's own commands, leaves default_group unset,
    // so that manifest offers no default permission at all.
    if (!defaults.empty()) {
        // Group order follows `defaults`, not the command order; extra_members only widens the
        // reservation for members the caller appends later.
        PermissionGroup group = default_group(defaults.size() + extra_members);
        for (std::string_view command : defaults) group.permissions.push_back(permission_id("allow-", command));
        manifest.default_group = std::move(group);
    }
    return manifest;
}

// One object {"url": <glob>} per allowed URL glob.
std::vector<ScopeValue> url_scope(Names globs) {
    // One scope object per glob, each with a single url field, in glob order.
    std::vector<ScopeValue> objects;
    objects.reserve(globs.size());
    for (std::string_view glob : globs) {
        ScopeValue::Object object;
        webhost::insert_scope_field(object, "url", ScopeValue(glob));
        objects.emplace_back(std::move(object));
    }
    return objects;
}

PermissionManifest opener_manifest() {
    // One extra member is reserved for allow-default-urls, appended below; default_group is set
    // here because opener_defaults is not empty, which the dereference at the end relies on.
    PermissionManifest manifest = command_manifest(opener_commands, opener_defaults, 1);
    AccessPermission urls;
    urls.identifier = std::string(opener_default_url_id);
    urls.scope_allow = url_scope(opener_default_urls);
    add_permission(manifest, std::move(urls));
    // The opener default group ends as allow-open-url, allow-reveal-item-in-dir,
    // allow-default-urls, so opener:default also carries the URL scope.
    manifest.default_group->permissions.emplace_back(opener_default_url_id);
    return manifest;
}

// The default group of `core`: the default group of every core service.
PermissionManifest core_manifest() {
    // These nine members name the default group of each core service manifest added in
    // build_manifests; the core manifest has no permissions of its own, only this group.
    constexpr std::string_view members[] = {
        "core:path:default",    "core:event:default", "core:window:default",
        "core:webview:default", "core:app:default",   "core:image:default",
        "core:resources:default", "core:menu:default", "core:tray:default",
    };
    PermissionManifest manifest;
    PermissionGroup group = default_group(std::size(members));
    for (std::string_view member : members) group.permissions.emplace_back(member);
    manifest.default_group = std::move(group);
    return manifest;
}

// Inserts with a hint at end(); build_manifests adds its keys in ascending byte order, ending with
// core, the core services alphabetically, then opener.
void add_manifest(ManifestMap& map, std::string_view key, PermissionManifest manifest) {
    map.emplace_hint(map.end(), std::string(key), std::move(manifest));
}

}  // namespace

// Twelve manifests: the application's, core, the nine core services and the opener. Only the
// application manifest lacks a default group, so its three commands reach pages solely through
// explicit grants such as allow-open-embedded.
ManifestMap build_manifests() {
    ManifestMap map;
    add_manifest(map, webhost::app_manifest_key, command_manifest(app_commands, {}));
    add_manifest(map, "core", core_manifest());
    add_manifest(map, "core:app", command_manifest(app_service_commands, app_service_defaults));
    add_manifest(map, "core:event", command_manifest(event_commands, event_defaults));
    add_manifest(map, "core:image", command_manifest(image_commands, image_defaults));
    add_manifest(map, "core:menu", command_manifest(menu_commands, menu_defaults));
    add_manifest(map, "core:path", command_manifest(path_commands, path_defaults));
    add_manifest(map, "core:resources", command_manifest(resources_commands, resources_defaults));
    add_manifest(map, "core:tray", command_manifest(tray_commands, tray_defaults));
    add_manifest(map, "core:webview", command_manifest(webview_commands, webview_defaults));
    add_manifest(map, "core:window", command_manifest(window_commands, window_defaults));
    add_manifest(map, "opener", opener_manifest());
    return map;
}

}  // namespace korv::context
