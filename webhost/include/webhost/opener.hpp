// The link-opener service "opener": opens URLs and files with the system's
// default handler. With link-click handling on, every page gets a click
// script that hands new-tab links of the http, https, mailto and tel schemes
// to the service instead of the page.
#pragma once

#include <memory>
#include <string_view>

#include "webhost/acl.hpp"
#include "webhost/app.hpp"

namespace webhost {

std::unique_ptr<Service> make_link_opener(bool open_links);

// Whether the opener's scope lets it open `url`: some allowed object's "url"
// glob matches the whole URL text and no denied one does.
bool opener_scope_allows(const AccessScope* scope, std::string_view url);

}  // namespace webhost
