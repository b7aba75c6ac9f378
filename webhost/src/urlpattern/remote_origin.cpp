// Remote origins of the access grants: a constructor string widened to any
// path, query and fragment.
#include "webhost/remote_origin.hpp"

#include "internal.hpp"

namespace webhost {

// Parses a constructor string into a pattern that matches every page under one origin. It fills
// the search and hash with "*" when they are absent or empty, and the pathname when it is absent,
// empty or "/". A string without a protocol, or any parse error, comes back as an unexpected
// message. The two `matches` overloads test an already parsed URL, or parse the string first, and
// give false on any failure.
Expected<RemoteOriginPattern, std::string> parse_remote_url_pattern(std::string_view text) {
    std::shared_ptr<urlpattern::UrlPattern> compiled;
    try {
        urlpattern::Init i = urlpattern::detail::parse_constructor_string_or_throw(text);
        // No base URL is available here, so a protocol-less string cannot be resolved and is
        // refused.
        if (!i.protocol)
            return unexpected(urlpattern::detail::cat("pattern '", text, "' names no protocol and there is no base URL"));
        if (!i.search || i.search->empty()) i.search.emplace(1, '*');
        if (!i.hash || i.hash->empty()) i.hash.emplace(1, '*');
        if (!i.pathname || i.pathname->empty() || *i.pathname == "/") i.pathname.emplace(1, '*');
        compiled = std::make_shared<urlpattern::UrlPattern>();
        urlpattern::detail::create_pattern_into(*compiled, std::move(i), {});
    } catch (const urlpattern::detail::TypeError& e) {
        return unexpected(e.message);
    }
    RemoteOriginPattern r;
    r.text_ = std::string(text);
    r.pattern_ = std::move(compiled);
    return r;
}

bool RemoteOriginPattern::matches(const url::ParsedUrl& page) const noexcept {
    // A pattern left without a compiled pattern matches nothing.
    return pattern_ && pattern_->test(page);
}

bool RemoteOriginPattern::matches(std::string_view page_url) const noexcept {
    try {
        auto parsed = url::parse(page_url);
        return parsed && matches(*parsed);
    } catch (...) {
        return false;
    }
}

}  // namespace webhost
