// Fuzzes the URL parser and the URL API's setters. Invariants: a parsed URL's
// href parses back to itself; getters and setters never fail hard; after any
// setter the href still parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "webhost/url.hpp"

namespace {

using webhost::url::ParsedUrl;

// Aborting turns any broken invariant into a crash that the fuzzer records.
void require(bool ok) {
    if (!ok) std::abort();
}

// The href must be a fixed point: parsing it again succeeds and serialises to the identical text.
void check_stable(const ParsedUrl& u) {
    auto again = webhost::url::parse(u.href());
    require(again.has_value());
    require(again->href() == u.href());
}

// Calls every getter, then checks that href starts with protocol, that there is no host text
// without a host, that no URL has both an opaque path and a host, and that port text is empty
// exactly when there is no port number.
void touch_getters(const ParsedUrl& u) {
    std::size_t total = u.protocol().size() + u.username().size() + u.password().size() + u.host().size() +
                        u.hostname().size() + u.port().size() + u.pathname().size() + u.search().size() +
                        u.hash().size() + u.origin().size() + u.scheme().size();
    // The combined getter lengths are held under a loose bound of 16 times (href length + 16).
    require(total < 16 * (u.href().size() + 16));
    require(u.href().substr(0, u.protocol().size()) == u.protocol());
    require(u.has_host() || u.host().empty());
    require(!u.has_opaque_path() || !u.has_host());
    require(u.port().empty() == !u.port_number().has_value());
    (void)u.is_special();
}

void check_url(const ParsedUrl& u, std::string_view value) {
    check_stable(u);
    touch_getters(u);
    using Setter = bool (ParsedUrl::*)(std::string_view);
    // The fuzz text is fed to every setter in turn; a rejected value still has to leave a stable
    // URL, so the bool result is ignored.
    static constexpr Setter kSetters[] = {
        &ParsedUrl::set_href,     &ParsedUrl::set_protocol, &ParsedUrl::set_username, &ParsedUrl::set_password,
        &ParsedUrl::set_host,     &ParsedUrl::set_hostname, &ParsedUrl::set_port,     &ParsedUrl::set_pathname,
        &ParsedUrl::set_search,   &ParsedUrl::set_hash,
    };
    for (Setter s : kSetters) {
        // Each setter works on a fresh copy, so one setter's change cannot affect the next.
        ParsedUrl copy = u;
        (copy.*s)(value);
        check_stable(copy);
        touch_getters(copy);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // These bases are parsed once per process, and each literal is dereferenced on the assumption
    // that it parses.
    static const ParsedUrl kBases[] = {
        *webhost::url::parse("https://user:pw@example.com:8080/a/b/c?q=1#f"),
        *webhost::url::parse("file:///C:/dir/file"),
        *webhost::url::parse("fake://dummy.test/x/y"),
        *webhost::url::parse("data:text/plain,opaque"),
    };

    auto parsed = webhost::url::parse(input);
    // can_parse must agree with parse, and every failure must have a non-empty error name.
    require(webhost::url::can_parse(input) == parsed.has_value());
    if (parsed) check_url(*parsed, input);
    else require(!webhost::url::error_name(parsed.error()).empty());

    for (const ParsedUrl& base : kBases) {
        // The input is also parsed relative to each base, which covers relative references.
        auto relative = webhost::url::parse(input, &base);
        if (relative) check_stable(*relative);
        // Setters with the fuzz data on a known URL.
        check_url(base, input);
    }

    // The host parser runs in both modes, and only a crash matters here.
    auto host = webhost::url::parse_host(input, false);
    auto opaque = webhost::url::parse_host(input, true);
    (void)host;
    (void)opaque;
    const std::string encoded = webhost::url::percent_encode(input, webhost::url::EncodeSet::Component);
    // Decoding a percent-encoded string never makes it longer, because each escape shrinks back to
    // a single byte.
    require(webhost::url::percent_decode(encoded).size() <= encoded.size());
    return 0;
}
