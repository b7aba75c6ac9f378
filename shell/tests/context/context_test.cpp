// The application context as start-up builds it, against the product's
// configuration.
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "context.hpp"
#include "korv/build_settings.hpp"

namespace {

using webhost::WindowConfig;

const webhost::AppContext& context() {
    static const webhost::AppContext ctx = korv::context::build_context(korv::context::embedded_assets());
    return ctx;
}

const WindowConfig& main_window() { return context().config.app.windows.at(0); }

TEST(Context, ConfigurationIdentityAndWindowList) {
    const auto& c = context().config;
    EXPECT_EQ(c.identifier, "com.korvaleth.app");
    EXPECT_EQ(c.product_name, "KORValeth");
    EXPECT_EQ(c.version, "0.4.9");
    EXPECT_TRUE(c.plugins.empty());
    ASSERT_EQ(c.app.windows.size(), 1u);
    EXPECT_FALSE(c.app.mac_os_private_api);
    EXPECT_TRUE(c.app.with_global_api);
    EXPECT_FALSE(c.app.enable_gtk_app_id);
    EXPECT_FALSE(c.app.tray_icon.has_value());
}

TEST(Context, MainWindowSettingsTheProgramChooses) {
    const auto& w = main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "KORValeth");
    auto* url = std::get_if<webhost::ExternalUrl>(&w.url);
    ASSERT_NE(url, nullptr) << "the window must load the remote start page, not a local asset";
    EXPECT_EQ(url->url.href(), "https://korvaleth.com/?v=0.4.9");
    EXPECT_EQ(url->url.href().size(), 30u);
    EXPECT_EQ(url->url.search(), "?v=" + std::string(korv::build::version));
    EXPECT_EQ(w.width, 1280.0);
    EXPECT_EQ(w.height, 820.0);
    EXPECT_EQ(w.min_width, 380.0);
    EXPECT_EQ(w.min_height, 560.0);
    EXPECT_FALSE(w.max_width.has_value());
    EXPECT_FALSE(w.max_height.has_value());
    EXPECT_TRUE(w.center);
    ASSERT_TRUE(w.additional_browser_args.has_value());
    EXPECT_EQ(*w.additional_browser_args,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion");
    EXPECT_EQ(w.additional_browser_args->size(), 90u);
}

TEST(Context, EveryOtherWindowSettingIsTheMissingKeyDefault) {
    WindowConfig d;  // what a missing key gives
    const auto& w = main_window();
#define SAME(field) EXPECT_EQ(w.field, d.field) << #field
    SAME(create); SAME(user_agent); SAME(drag_drop_enabled); SAME(x); SAME(y); SAME(resizable);
    SAME(maximizable); SAME(minimizable); SAME(closable); SAME(fullscreen); SAME(focus); SAME(focusable);
    SAME(transparent); SAME(maximized); SAME(visible); SAME(decorations); SAME(always_on_bottom);
    SAME(always_on_top); SAME(visible_on_all_workspaces); SAME(content_protected); SAME(skip_taskbar);
    SAME(window_classname); SAME(theme); SAME(title_bar_style); SAME(hidden_title); SAME(accept_first_mouse);
    SAME(tabbing_identifier); SAME(shadow); SAME(incognito); SAME(parent); SAME(zoom_hotkeys_enabled);
    SAME(browser_extensions_enabled); SAME(use_https_scheme); SAME(devtools); SAME(background_throttling);
    SAME(javascript_disabled); SAME(allow_link_preview); SAME(disable_input_accessory_view); SAME(data_directory);
    SAME(data_store_identifier); SAME(scroll_bar_style); SAME(activity_name); SAME(created_by_activity_name);
    SAME(requested_by_scene_identifier); SAME(general_autofill_enabled);
#undef SAME
    EXPECT_FALSE(w.prevent_overflow.has_value());
    EXPECT_FALSE(w.traffic_light_position.has_value());
    EXPECT_FALSE(w.window_effects.has_value());
    EXPECT_FALSE(w.proxy_url.has_value());
    EXPECT_FALSE(w.background_color.has_value());
    // The defaults themselves, as the window-settings reader gives them.
    EXPECT_TRUE(d.create && d.drag_drop_enabled && d.resizable && d.maximizable && d.minimizable && d.closable &&
                d.focus && d.focusable && d.visible && d.decorations && d.shadow && d.allow_link_preview &&
                d.general_autofill_enabled);
    EXPECT_FALSE(d.fullscreen || d.transparent || d.maximized || d.always_on_bottom || d.always_on_top ||
                 d.visible_on_all_workspaces || d.content_protected || d.skip_taskbar || d.hidden_title ||
                 d.accept_first_mouse || d.incognito || d.zoom_hotkeys_enabled || d.browser_extensions_enabled ||
                 d.use_https_scheme || d.javascript_disabled || d.disable_input_accessory_view);
    EXPECT_EQ(d.width, 800.0);
    EXPECT_EQ(d.height, 600.0);
    EXPECT_TRUE(std::holds_alternative<webhost::AppAssetPath>(d.url));
}

TEST(Context, SecurityBuildAndBundleSettings) {
    const auto& c = context().config;
    const auto& s = c.app.security;
    EXPECT_FALSE(s.csp.has_value());
    EXPECT_FALSE(s.dev_csp.has_value());
    EXPECT_FALSE(s.headers.has_value());
    EXPECT_TRUE(s.capabilities.empty());
    EXPECT_EQ(std::get<bool>(s.dangerous_disable_asset_csp_modification), false);
    EXPECT_TRUE(s.asset_protocol_scope.empty());
    EXPECT_FALSE(s.asset_protocol_enabled);
    EXPECT_FALSE(s.freeze_prototype);

    EXPECT_EQ(c.build.frontend_dist, std::filesystem::path("../src"));
    EXPECT_FALSE(c.build.dev_url.has_value());

    const auto& b = c.bundle;
    EXPECT_EQ(b.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(b.windows.webview_install_mode.kind, webhost::WebviewInstallMode::Kind::DownloadBootstrapper);
    EXPECT_TRUE(b.windows.webview_install_mode.silent);
    EXPECT_EQ(b.rpm.release, "1");
    EXPECT_EQ(b.rpm.epoch, 0u);
    EXPECT_EQ(b.macos.minimum_system_version, "10.13");
    EXPECT_EQ(b.macos.dmg_window_width, 660u);
    EXPECT_EQ(b.macos.dmg_window_height, 400u);
    EXPECT_EQ(b.macos.dmg_app_position.x, 180u);
    EXPECT_EQ(b.macos.dmg_applications_folder_position.x, 480u);
    EXPECT_EQ(b.ios.minimum_system_version, "14.0");
    EXPECT_EQ(b.android.min_sdk_version, 24u);
    EXPECT_FALSE(b.android.version_code.has_value());
}

TEST(Context, PackageIdentity) {
    const auto& p = context().package;
    EXPECT_EQ(p.name, "KORValeth");
    EXPECT_EQ(p.version.major, 0u);
    EXPECT_EQ(p.version.minor, 4u);
    EXPECT_EQ(p.version.patch, 9u);
    EXPECT_TRUE(p.version.pre.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.authors, "you");
    EXPECT_EQ(p.description, "KORValeth \xE2\x80\x94 app de mesa");
    EXPECT_EQ(p.description.size(), 25u);
    EXPECT_EQ(p.package_name, "korv-desktop");
}

TEST(Context, TheProductNameIsHeldInThreeSeparateCopies) {
    auto ctx = korv::context::build_context(korv::context::embedded_assets());
    const char* a = ctx.config.product_name->data();
    const char* b = ctx.config.app.windows[0].title.data();
    const char* c = ctx.package.name.data();
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    ctx.config.product_name.reset();
    EXPECT_EQ(ctx.config.app.windows[0].title, "KORValeth");
    EXPECT_EQ(ctx.package.name, "KORValeth");
}

TEST(Context, IconsAndPageScripts) {
    const auto& ctx = context();
    EXPECT_FALSE(ctx.app_icon.has_value());
    EXPECT_EQ(ctx.default_window_icon.width, 32u);
    EXPECT_EQ(ctx.default_window_icon.height, 32u);
    ASSERT_EQ(ctx.default_window_icon.bytes().size(), 4096u);

    // Exactly the pixels of the bundle's 32-pixel image, as RGBA.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, KORV_SOURCE_DIR "/shell/icons/32x32.png"));
    img.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
    ASSERT_EQ(px.size(), 4096u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(px.data()), px.size()), ctx.default_window_icon.bytes());

    EXPECT_TRUE(ctx.global_api_scripts.has_value());
    EXPECT_NE(ctx.assets, nullptr);
}

}  // namespace
