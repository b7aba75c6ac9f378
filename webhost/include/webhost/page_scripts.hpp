// The platform's page libraries, for the application context's global
// page-script bundles.
#pragma once

#include <string_view>

namespace webhost {

// Defines the platform's global object `__WEBHOST__` on the page's window.
std::string_view global_api_script();
// Adds `__WEBHOST__.opener` when the global object exists.
std::string_view opener_api_script();

}  // namespace webhost
