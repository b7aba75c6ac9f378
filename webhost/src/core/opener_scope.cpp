// The link opener's scope: which URLs it may open.
#include "webhost/glob.hpp"
#include "webhost/opener.hpp"

namespace webhost {
namespace {

// A value without a text "url" field, or whose pattern fails to parse, is skipped rather than
// treated as an error.
bool any_url_glob_matches(const std::vector<ScopeValue>& values, std::string_view url) {
    for (const auto& v : values) {
        const ScopeValue* pattern = v.field("url");
        if (!pattern || !pattern->as_text()) continue;
        auto glob = parse_glob(*pattern->as_text());
        if (glob && glob->matches(url)) return true;
    }
    return false;
}

}  // namespace

// A null scope allows nothing. A URL must match some allow pattern and no deny pattern, so deny
// wins when both match.
bool opener_scope_allows(const AccessScope* scope, std::string_view url) {
    return scope && any_url_glob_matches(scope->allow, url) && !any_url_glob_matches(scope->deny, url);
}

}  // namespace webhost
