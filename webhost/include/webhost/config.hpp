// The application's configuration record: identity, windows, security, build
// and bundle settings. Filled once from constants; read by the platform.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "webhost/url.hpp"

namespace webhost {

// What a web view loads: an external URL, or the path of an application asset.
struct ExternalUrl {
    url::ParsedUrl url;
};
struct AppAssetPath {
    // A path into the application's own assets; the default window uses "index.html", written
    // without a leading slash.
    std::string path;
};
using WebviewUrl = std::variant<ExternalUrl, AppAssetPath>;

// Logical units, scaled by the window's scale factor.
struct LogicalPoint {
    double x = 0;
    double y = 0;
};
struct LogicalExtent {
    double width = 0;
    double height = 0;
};
using LogicalPosition = LogicalPoint;
using PreventOverflowMargin = LogicalExtent;
struct Color {
    // Every channel, alpha included, starts at zero.
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;
};

// The settings of one window; every default is the value a missing key gives.
struct WindowConfig {
    // With these defaults the record describes one window labelled "main", 800 by 600 logical
    // units, marked for creation.
    std::string label = "main";
    bool create = true;
    WebviewUrl url = AppAssetPath{"index.html"};
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    // Optional, so an absent coordinate is kept apart from a real position of zero.
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    // Absent, a plain flag, or a PreventOverflowMargin that gives logical margins in place of a
    // flag.
    std::optional<std::variant<bool, PreventOverflowMargin>> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    // default_title is declared further down, yet it may be used here: a default member
    // initializer is read with the class already complete.
    std::string title = default_title;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<LogicalPosition> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<url::ParsedUrl> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    // Optional rather than bool, so an unset value can be told apart from an explicit false.
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::filesystem::path> data_directory;
    // Exactly 16 bytes when present.
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
    bool general_autofill_enabled = true;

    // The platform's default application title.
    static constexpr const char* default_title = "webhost app";
};

// A content-security policy: one policy text, or directive name → sources.
using CspPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;
// Leave every directive to the platform (false), none (true), or keep the named ones.
using DangerousDisableAssetCspModification = std::variant<bool, std::vector<std::string>>;

struct SecuritySettings {
    // csp and dev_csp are separate optional policies; each may be policy text or a directive map.
    std::optional<CspPolicy> csp;
    std::optional<CspPolicy> dev_csp;
    std::optional<std::map<std::string, std::string>> headers;
    std::vector<std::string> capabilities;
    // Starts at false, the first alternative of the variant.
    DangerousDisableAssetCspModification dangerous_disable_asset_csp_modification = false;
    std::vector<std::string> asset_protocol_scope;
    // The asset protocol is off by default, and its scope list starts empty.
    bool asset_protocol_enabled = false;
    std::optional<std::string> pattern;
    bool freeze_prototype = false;
};

struct AppSettings {
    SecuritySettings security;
    std::vector<WindowConfig> windows;
    std::optional<std::string> tray_icon;
    bool mac_os_private_api = false;
    bool with_global_api = false;  // the global page-script flag
    bool enable_gtk_app_id = false;
};

struct BuildSettings {
    std::optional<std::filesystem::path> frontend_dist;
    std::optional<std::string> dev_url;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::vector<std::string> features;
    bool remove_unused_commands = false;
};

// How the Windows web-view runtime is found: downloaded by a bootstrapper
// (the default, with its silent flag), embedded, offline, or a fixed runtime
// folder relative to the executable.
struct WebviewInstallMode {
    // Skip is a fifth choice beyond the four described above.
    enum class Kind { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, Skip };
    Kind kind = Kind::DownloadBootstrapper;
    bool silent = true;
    // Empty unless set; only the FixedRuntime choice is described as using it.
    std::filesystem::path fixed_runtime_path;
};

struct WindowsSettings {
    WebviewInstallMode webview_install_mode;
    bool allow_downgrades = true;
};

struct RpmSettings {
    // The release is text, "1" by default, beside a numeric epoch of 0.
    std::string release = "1";
    std::uint32_t epoch = 0;
    std::vector<std::string> depends, recommends, provides, conflicts, obsoletes;
    std::map<std::string, std::string> files;
};

struct MacOsSettings {
    std::string minimum_system_version = "10.13";
    // Dmg positions are unsigned pairs; with the defaults the app sits at (180, 170) and the
    // Applications folder at (480, 170), 300 apart on one row inside the 660 by 400 window.
    struct Position { std::uint32_t x, y; };
    std::uint32_t dmg_window_width = 660;
    std::uint32_t dmg_window_height = 400;
    Position dmg_app_position{180, 170};
    Position dmg_applications_folder_position{480, 170};
    std::map<std::string, std::string> files;
};

struct IosSettings {
    std::string minimum_system_version = "14.0";
};

struct AndroidSettings {
    // Kept as a number, 24 by default, unlike the text minimum versions of macOS and iOS.
    std::uint32_t min_sdk_version = 24;
    // Absent unless set; an explicit code is a plain unsigned number.
    std::optional<std::uint32_t> version_code;
};

struct BundleSettings {
    // Bundling is off until active is set.
    bool active = false;
    std::vector<std::string> icon;
    WindowsSettings windows;
    RpmSettings rpm;
    MacOsSettings macos;
    IosSettings ios;
    AndroidSettings android;
};

// The root record; identifier is a plain string that starts empty, while product_name and version
// are optional.
struct Config {
    AppSettings app;
    BundleSettings bundle;
    std::string identifier;
    BuildSettings build;
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::map<std::string, std::string> plugins;  // plugin name → its settings (JSON text)
};

}  // namespace webhost
