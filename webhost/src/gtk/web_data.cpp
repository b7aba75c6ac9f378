#include "gtk/web_data.hpp"

#include <algorithm>
#include <string>

#include "gtk/dialogs.hpp"
#include "webhost/fatal.hpp"

namespace webhost::detail {

namespace {

bool is_folder_name(const std::string& s) {
    return s != "." && s != ".." && s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

WebKitWebsiteDataManager* data_manager(const Config& config) {
    // The views share one context, so one incognito window makes it all
    // ephemeral rather than let that window's data reach the disk.
    const auto& windows = config.app.windows;
    // An application without an identifier has no folder of its own.
    if (config.identifier.empty() ||
        std::any_of(windows.begin(), windows.end(), [](const WindowConfig& w) { return w.incognito; }))
        return webkit_website_data_manager_new_ephemeral();

    if (!is_folder_name(config.identifier))
        fatal("the application identifier \"" + config.identifier + "\" cannot name a data folder");
    gchar* data = g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr);
    auto* m = webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
    g_free(data);
    g_free(cache);
    return m;
}

}  // namespace

WebKitWebContext* create_web_context(const Config& config) {
    WebKitWebsiteDataManager* m = data_manager(config);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(m);
    g_object_unref(m);  // the context holds it
    watch_downloads(ctx);
    return ctx;
}

}  // namespace webhost::detail
