// The platform's page libraries, embedded at build time.
#include "webhost/page_scripts.hpp"

namespace korv_embedded {
extern const std::string_view js_global_api;
extern const std::string_view js_opener_api;
}  // namespace korv_embedded

namespace webhost {

std::string_view global_api_script() { return korv_embedded::js_global_api; }
std::string_view opener_api_script() { return korv_embedded::js_opener_api; }

}  // namespace webhost
