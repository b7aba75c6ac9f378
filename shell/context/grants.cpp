// The grants of the window `main`.
#include <array>

#include "access.hpp"
#include "korv/build_settings.hpp"
#include "webhost/fatal.hpp"

namespace korv::context {

namespace {

using webhost::GrantOrigin;
using webhost::GrantSet;

constexpr std::string_view main_window = "main";

// What local content alone may do: the core defaults and the link opener's
// defaults (opening URLs and revealing files, and the URLs it may open).
GrantSet local_grants() {
    GrantSet set;
    set.windows = {std::string(main_window)};
    set.origins = {GrantOrigin::local()};
    set.permissions = {"core:default", "opener:default"};
    return set;
}

// What local content and pages of the four remote origins may do: the core
// defaults, creating web views and windows, moving, sizing and closing web
// views, and the application's reader-view commands.
GrantSet shared_grants() {
    GrantSet set;
    set.windows = {std::string(main_window)};
    set.origins = {
        GrantOrigin::local(),
        GrantOrigin::remote_origin(build::remote_origin_product),
        GrantOrigin::remote_origin(build::remote_origin_subdomains),
        GrantOrigin::remote_origin(build::remote_origin_staging),
        GrantOrigin::remote_origin(build::remote_origin_loopback),
    };
    set.permissions = {
        "core:default",
        "core:webview:allow-create-webview",
        "core:webview:allow-create-webview-window",
        "core:webview:allow-set-webview-position",
        "core:webview:allow-set-webview-size",
        "core:webview:allow-webview-close",
        "core:window:allow-create",
        "allow-open-embedded",
        "allow-resize-embedded",
        "allow-close-embedded",
    };
    return set;
}

}  // namespace

webhost::ResolvedAccess build_resolved_access(const webhost::ManifestMap& manifests, webhost::SourceLocation where) {
    const std::array<GrantSet, 2> sets = {local_grants(), shared_grants()};
    return webhost::expect_ok(webhost::resolve_grants(manifests, sets), where);
}

webhost::ResolvedAccess build_resolved_access(webhost::SourceLocation where) {
    return build_resolved_access(build_manifests(), where);
}

}  // namespace korv::context
