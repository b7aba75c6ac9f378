// The twelve permission manifests: keys, permissions, default groups.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "access.hpp"

namespace {

using webhost::AccessPermission;
using webhost::ManifestMap;
using webhost::PermissionManifest;
using webhost::ScopeValue;
using Strings = std::vector<std::string>;

// The expected content of one manifest. commands imply the allow- and deny- permissions, extras
// add permissions that name no command, and has_default and default_members give the default
// group's presence and exact member order.
struct ServiceCase {
    std::string key;
    Strings commands;           // each has an allow- and a deny- permission
    Strings extra_permissions;  // permissions that name no command
    bool has_default;
    Strings default_members;
};

// Built once as a function-local static. Each manifest's permission count is twice its command
// count plus its extras. For opener that is 3 commands → 6, plus allow-default-urls = 7, matching
// the per-manifest count test.
const std::vector<ServiceCase>& service_cases() {
    static const std::vector<ServiceCase> cases = {
        {"__app-acl__", {"close_embedded", "open_embedded", "resize_embedded"}, {}, false, {}},
        {"core", {}, {}, true,
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"}},
        {"core:app",
         {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
          "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
          "set_dock_visibility", "supports_multiple_windows", "webhost_version", "version"},
         {}, true,
         {"allow-version", "allow-name", "allow-webhost-version", "allow-identifier", "allow-bundle-type",
          "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
        {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}, true,
         {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}, true,
         {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
        {"core:menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
          "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
          "set_text", "text"},
         {}, true,
         {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
          "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
          "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
          "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
          "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
        {"core:path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
         {}, true,
         {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
          "allow-extname", "allow-basename", "allow-is-absolute"}},
        {"core:resources", {"close"}, {}, true, {"allow-close"}},
        {"core:tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"},
         {}, true,
         {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
          "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
          "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
        {"core:webview",
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
          "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
          "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
          "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
          "webview_size"},
         {}, true,
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
          "allow-internal-toggle-devtools"}},
        {"core:window",
         {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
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
          "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
         {}, true,
         {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
          "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
          "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
          "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
          "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
          "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
          "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
          "allow-internal-toggle-maximize"}},
        {"opener", {"open_path", "open_url", "reveal_item_in_dir"}, {"allow-default-urls"}, true,
         {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
    };
    return cases;
}

// Turns each underscore into a hyphen to form permission names. For example, "remove_at" becomes
// "remove-at", giving allow-remove-at and deny-remove-at.
std::string hyphenated(const std::string& command) {
    std::string s = command;
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

// Builds the manifest map once per suite; every test in the suite reads it.
class Manifests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { map_ = new ManifestMap(korv::context::build_manifests()); }
    static void TearDownTestSuite() { delete map_; }
    static const ManifestMap& map() { return *map_; }
    static ManifestMap* map_;
};
ManifestMap* Manifests::map_ = nullptr;

// The map's iteration order must equal this byte order: "__app-acl__" comes first because '_'
// sorts below 'c'. The total is 6+0+30+8+10+44+16+2+24+36+156+7 = 339.
TEST_F(Manifests, TwelveKeysInByteOrderWith339Permissions) {
    Strings keys;
    std::size_t total = 0;
    for (const auto& [key, manifest] : map()) {
        keys.push_back(key);
        total += manifest.permissions.size();
    }
    EXPECT_EQ(keys, (Strings{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                             "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                             "opener"}));
    EXPECT_EQ(total, 339u);
}

// "core" has 0 permissions because it has no commands and only a default group that refers to
// other manifests.
TEST_F(Manifests, PermissionCountsPerManifest) {
    const std::vector<std::pair<std::string, std::size_t>> counts = {
        {"__app-acl__", 6}, {"core", 0},  {"core:app", 30},       {"core:event", 8},
        {"core:image", 10}, {"core:menu", 44}, {"core:path", 16}, {"core:resources", 2},
        {"core:tray", 24},  {"core:webview", 36}, {"core:window", 156}, {"opener", 7},
    };
    for (const auto& [key, count] : counts) EXPECT_EQ(map().at(key).permissions.size(), count) << key;
}

// Every permission follows the allow-/deny- rule, and the manifest holds
// exactly the permissions of its commands plus the listed extras.
TEST_F(Manifests, EveryCommandHasAnAllowAndADenyPermission) {
    // Both permissions of a command must exist and name just that command, on the allow side or
    // the deny side. Comparing the expected set with the actual set rejects stray permissions.
    // Each identifier must equal its map key, optional fields must be absent, and only
    // allow-default-urls may carry an allow scope.
    for (const ServiceCase& c : service_cases()) {
        SCOPED_TRACE(c.key);
        const PermissionManifest& manifest = map().at(c.key);
        std::set<std::string> expected(c.extra_permissions.begin(), c.extra_permissions.end());
        for (const std::string& command : c.commands) {
            const std::string allow = "allow-" + hyphenated(command);
            const std::string deny = "deny-" + hyphenated(command);
            expected.insert(allow);
            expected.insert(deny);
            ASSERT_TRUE(manifest.permissions.contains(allow)) << allow;
            ASSERT_TRUE(manifest.permissions.contains(deny)) << deny;
            const AccessPermission& a = manifest.permissions.at(allow);
            const AccessPermission& d = manifest.permissions.at(deny);
            EXPECT_EQ(a.commands_allow, Strings{command});
            EXPECT_TRUE(a.commands_deny.empty());
            EXPECT_TRUE(d.commands_allow.empty());
            EXPECT_EQ(d.commands_deny, Strings{command});
        }
        std::set<std::string> actual;
        for (const auto& [id, permission] : manifest.permissions) {
            actual.insert(id);
            EXPECT_EQ(permission.identifier, id);
            EXPECT_FALSE(permission.description.has_value()) << id;
            EXPECT_FALSE(permission.platforms.has_value()) << id;
            EXPECT_FALSE(permission.version.has_value()) << id;
            EXPECT_FALSE(permission.scope_deny.has_value()) << id;
            if (id != "allow-default-urls") {
                EXPECT_FALSE(permission.scope_allow.has_value()) << id;
            }
        }
        EXPECT_EQ(actual, expected);
        EXPECT_FALSE(manifest.scope_schema.has_value());
        EXPECT_TRUE(manifest.permission_groups.empty());
    }
}

// The default group must exist exactly when expected, with identifier "default", an empty
// description and its members in the listed order.
TEST_F(Manifests, DefaultGroupsListTheirMembersInOrder) {
    for (const ServiceCase& c : service_cases()) {
        SCOPED_TRACE(c.key);
        const PermissionManifest& manifest = map().at(c.key);
        ASSERT_EQ(manifest.default_group.has_value(), c.has_default);
        if (!c.has_default) continue;
        EXPECT_EQ(manifest.default_group->identifier, "default");
        EXPECT_EQ(manifest.default_group->description, "");
        EXPECT_EQ(manifest.default_group->permissions, c.default_members);
        // Bare members name permissions of the same manifest; qualified ones
        // name a manifest with a default group.
        for (const std::string& member : c.default_members) {
            // A member is split at its last colon. "core:path:default" yields target "core:path",
            // which must be a manifest with a default group. A bare member such as "allow-new"
            // must be a permission of the same manifest.
            if (auto colon = member.rfind(':'); colon != std::string::npos) {
                const std::string target = member.substr(0, colon);
                ASSERT_TRUE(map().contains(target)) << member;
                EXPECT_TRUE(map().at(target).default_group.has_value()) << member;
            } else {
                EXPECT_TRUE(manifest.permissions.contains(member)) << member;
            }
        }
    }
}

// The sizes are checked first so the iterator cannot run past the end. The permissions must then
// come in sorted order, all allow- before deny-, each with its own allow and deny lists.
TEST_F(Manifests, AppManifestExactly) {
    const PermissionManifest& app = map().at("__app-acl__");
    struct Row {
        std::string id;
        Strings allow;
        Strings deny;
    };
    const std::vector<Row> rows = {
        {"allow-close-embedded", {"close_embedded"}, {}},   {"allow-open-embedded", {"open_embedded"}, {}},
        {"allow-resize-embedded", {"resize_embedded"}, {}}, {"deny-close-embedded", {}, {"close_embedded"}},
        {"deny-open-embedded", {}, {"open_embedded"}},      {"deny-resize-embedded", {}, {"resize_embedded"}},
    };
    ASSERT_EQ(app.permissions.size(), rows.size());
    auto it = app.permissions.begin();
    for (const Row& row : rows) {
        EXPECT_EQ(it->first, row.id);
        EXPECT_EQ(it->second.commands_allow, row.allow) << row.id;
        EXPECT_EQ(it->second.commands_deny, row.deny) << row.id;
        ++it;
    }
}

// allow-default-urls grants no command and has only an allow scope. That scope is four
// single-field url objects in this order, the same globs the access tests expect in the global
// opener scope.
TEST_F(Manifests, OpenerDefaultUrlsCarriesFourUrlObjects) {
    const AccessPermission& urls = map().at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands_allow.empty());
    EXPECT_TRUE(urls.commands_deny.empty());
    ASSERT_TRUE(urls.scope_allow.has_value());
    EXPECT_FALSE(urls.scope_deny.has_value());
    std::vector<ScopeValue> expected;
    for (const char* glob : {"mailto:*", "tel:*", "http://*", "https://*"})
        expected.emplace_back(ScopeValue::Object{{"url", ScopeValue(glob)}});
    EXPECT_EQ(*urls.scope_allow, expected);
    for (const ScopeValue& object : *urls.scope_allow) EXPECT_EQ(object.as_object()->size(), 1u);
}

}  // namespace
