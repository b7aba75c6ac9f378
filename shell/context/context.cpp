/*
 * Assembles the application context once: configuration on the parsed start URL, the embedded
 * assets, the package record, the access authority, the default window icon and the page scripts.
 * Every parse passes through expect_ok, so a bad start-up constant ends in a fatal error rather
 * than a partial context.
 */
#include "context.hpp"

#include "access.hpp"
#include "korv/build_settings.hpp"
#include "webhost/fatal.hpp"
#include "webhost/page_scripts.hpp"
#include "webhost/semver.hpp"

// The default window icon, decoded from the bundle's 32-pixel image at build time.
namespace korv_embedded {
extern const unsigned char default_window_icon[];
extern const unsigned default_window_icon_width;
extern const unsigned default_window_icon_height;
}  // namespace korv_embedded

// A test build may replace a start-up constant to exercise the failure path.
#ifndef KORV_START_URL_TEXT
#define KORV_START_URL_TEXT korv::build::start_url
#endif
#ifndef KORV_VERSION_TEXT
#define KORV_VERSION_TEXT korv::build::version
#endif

namespace korv::context {

webhost::AppContext build_context(webhost::EmbeddedAssetSet assets) {
    using webhost::expect_ok;
    // Maps a URL parse error to its name for the fatal report.
    auto url_error = [](webhost::url::ParseError e) { return webhost::url::error_name(e); };

    webhost::AppContext ctx;
    ctx.config = build_config(expect_ok(webhost::url::parse(KORV_START_URL_TEXT), url_error));
    ctx.assets = std::make_unique<webhost::EmbeddedAssetSet>(std::move(assets));

    ctx.package.name = std::string(product_name);
    ctx.package.version = expect_ok(webhost::parse_semver(std::string(KORV_VERSION_TEXT)));
    ctx.package.authors = authors;
    ctx.package.description = description;
    ctx.package.package_name = package_name;

    auto manifests = build_manifests();
    // The grants are resolved over the same manifests that are then moved with them into the
    // authority.
    auto access = build_resolved_access(manifests);
    ctx.authority = webhost::build_access_authority(std::move(manifests), std::move(access));

    // Raw RGBA, four bytes per pixel, viewed in place without copying: a 32 by 32 icon spans 32 *
    // 32 * 4 = 4096 bytes.
    ctx.default_window_icon.rgba = std::string_view(
        reinterpret_cast<const char*>(korv_embedded::default_window_icon),
        std::size_t(korv_embedded::default_window_icon_width) * korv_embedded::default_window_icon_height * 4);
    ctx.default_window_icon.width = korv_embedded::default_window_icon_width;
    ctx.default_window_icon.height = korv_embedded::default_window_icon_height;
    ctx.global_api_scripts = std::vector<std::string_view>{webhost::global_api_script(), webhost::opener_api_script()};
    return ctx;
}

}  // namespace korv::context
