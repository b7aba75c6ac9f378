#include "core/bridge_decisions.hpp"

namespace webhost::detail {

void ShownDocument::committed(std::string uri) {
    url = std::move(uri);
    // After a failed load the engine commits its error page under the
    // failed URL: the next commit of that URL is taken for it (a real page
    // of that URL could only lose its rights, never gain any).
    error_page = !failed.empty() && url == failed;
    failed.clear();
    page.reset();
    origin.reset();
    if (auto parsed = url::parse(url)) {
        origin = origin_of(*parsed);
        page = std::move(*parsed);
    }
}

bool same_origin(const url::ParsedUrl& a, const url::ParsedUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host();  // host() holds the port
}

// The grants see the page without user info: it lends and takes no rights.
CallerOrigin origin_of(const url::ParsedUrl& page) {
    if (page.scheme() == local_scheme) return CallerOrigin::local();
    if (page.username().empty() && page.password().empty()) return CallerOrigin::remote(page);
    url::ParsedUrl plain = page;
    plain.set_username("");
    plain.set_password("");
    return CallerOrigin::remote(std::move(plain));
}

const CallerOrigin* sender_origin(const ShownDocument& shown, const std::string& sent_from,
                                  std::optional<CallerOrigin>& scratch) {
    if (shown.error_page || !shown.page || !shown.origin) return nullptr;
    if (sent_from == shown.url) return &*shown.origin;
    // The document changed its URL within its origin (history, fragment).
    auto page = url::parse(sent_from);
    if (!page || !same_origin(*page, *shown.page)) return nullptr;
    scratch = origin_of(*page);
    return &*scratch;
}

std::string not_found_message(std::string_view key) { return "Command " + std::string(key) + " not found"; }

}  // namespace webhost::detail
