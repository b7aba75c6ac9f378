// A remote origin of the access grants: the pattern text as written and a
// shared compiled URL pattern.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "webhost/expected.hpp"
#include "webhost/url.hpp"

namespace webhost {

namespace urlpattern { class UrlPattern; }

class RemoteOriginPattern {
public:
    const std::string& text() const noexcept { return text_; }
    // True when the page URL lies in the origin; path, query and fragment
    // never matter. A failure inside the pattern test counts as no match.
    bool matches(const url::ParsedUrl& page) const noexcept;
    bool matches(std::string_view page_url) const noexcept;

private:
    friend Expected<RemoteOriginPattern, std::string> parse_remote_url_pattern(std::string_view);
    std::string text_;
    std::shared_ptr<const urlpattern::UrlPattern> pattern_;
};

// Parses a URL Pattern constructor string with no base URL, widens search and
// hash ("*" when absent or empty) and the path ("*" when absent, empty or
// "/"), and compiles it. The error text is the pattern library's.
Expected<RemoteOriginPattern, std::string> parse_remote_url_pattern(std::string_view text);

}  // namespace webhost
