/*
 * Fills the configuration record from the product constants and build settings, with a single
 * window `main` that loads the already-parsed start URL as an external URL and names ../src as the
 * frontend output.
 */
#include "context.hpp"

#include "korv/build_settings.hpp"

namespace korv::context {

webhost::Config build_config(webhost::url::ParsedUrl start_url) {
    webhost::Config c;
    c.product_name = std::string(product_name);
    c.version = std::string(korv::build::version);
    c.identifier = std::string(identifier);

    webhost::WindowConfig main;
    main.label = "main";
    main.title = std::string(product_name);
    main.url = webhost::ExternalUrl{std::move(start_url)};
    main.additional_browser_args = std::string(additional_browser_args);
    // Opens at 1280 by 820, centred, and cannot be shrunk below 380 by 560.
    main.width = 1280.0;
    main.height = 820.0;
    main.min_width = 380.0;
    main.min_height = 560.0;
    main.center = true;

    c.app.windows.push_back(std::move(main));
    c.app.mac_os_private_api = false;
    c.app.with_global_api = true;
    c.app.enable_gtk_app_id = false;

    c.build.frontend_dist = std::filesystem::path("../src");

    c.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                     "icons/icon.ico"};
    return c;
}

}  // namespace korv::context
