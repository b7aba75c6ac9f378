// Where the web engine keeps the application's web data.
#pragma once

#include <webkit2/webkit2.h>

#include "webhost/config.hpp"

namespace webhost::detail {

// The one web context that every web view of the application shares. Its
// cookies, storage, caches and HSTS list live under the application's
// identifier, $XDG_DATA_HOME/<identifier> and $XDG_CACHE_HOME/<identifier>
// (~/.local/share and ~/.cache when the variables are unset), and persist
// between runs. Nothing is kept at all when a configured window asks for
// incognito browsing, or when the application has no identifier. An
// identifier that is not one plain folder name is fatal.
WebKitWebContext* create_web_context(const Config& config);

}  // namespace webhost::detail
