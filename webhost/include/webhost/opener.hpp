// The link-opener service "opener": opens URLs and files with the system's
// default handler. With link-click handling on, every page gets a click
// script that hands new-tab links of the http, https, mailto and tel schemes
// to the service instead of the page.
#pragma once

#include <memory>

#include "webhost/app.hpp"

namespace webhost {

std::unique_ptr<Service> make_link_opener(bool open_links);

}  // namespace webhost
