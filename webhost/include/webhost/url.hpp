// WHATWG URL parsing: absolute URLs (optionally against a base), their
// serialisation and component getters, and the URL API's setters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webhost/expected.hpp"

namespace webhost::url {

// Why a URL failed to parse. The name of the kind is what start-up reports
// when a built-in URL constant is broken. EmptyHost: a special URL (or a
// userinfo '@') without a host; IdnaError: domain to ASCII failed;
// InvalidDomainCharacter: a forbidden host or domain code point;
// RelativeUrlWithoutBase: no scheme and no base; RelativeUrlWithCannotBeABaseBase:
// no scheme and a base with an opaque path; Overflow: the serialised URL would
// not fit 32-bit offsets.
enum class ParseError {
    EmptyHost,
    IdnaError,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    RelativeUrlWithCannotBeABaseBase,
    Overflow,
};

std::string_view error_name(ParseError e);

// An absolute URL: the serialised text and the positions of its components.
// Offsets index into href(); a component that is absent is empty.
// The layout below is private: only the parser (UrlBuilder) writes it.
class ParsedUrl {
public:
    ParsedUrl() = default;

    const std::string& href() const noexcept { return href_; }

    // Getters of the URL API: "https:", "user", "pw", "host:8080", "host",
    // "8080", "/path", "?q", "#frag" (search and hash empty when absent or
    // empty, as the API has them).
    std::string_view protocol() const;
    std::string_view username() const;
    std::string_view password() const;
    std::string_view host() const;
    std::string_view hostname() const;
    std::string_view port() const;
    std::string_view pathname() const;
    std::string_view search() const;
    std::string_view hash() const;
    std::string origin() const;

    // The scheme without ":".
    std::string_view scheme() const;
    bool is_special() const noexcept;
    bool has_host() const noexcept;
    bool has_opaque_path() const noexcept;
    bool has_query() const noexcept;     // query present, possibly empty
    bool has_fragment() const noexcept;  // fragment present, possibly empty
    std::optional<std::uint16_t> port_number() const;  // absent when default or none

    // Setters of the URL API. They follow the standard's setter steps
    // (state-override parsing); a value the standard would ignore leaves the
    // URL unchanged and returns false. A value taken in part returns true:
    // set_host("example.com:bad") sets the host and keeps the port. On a
    // default-constructed ParsedUrl only set_href does anything.
    bool set_href(std::string_view value);
    bool set_protocol(std::string_view value);
    bool set_username(std::string_view value);
    bool set_password(std::string_view value);
    bool set_host(std::string_view value);
    bool set_hostname(std::string_view value);
    bool set_port(std::string_view value);
    bool set_pathname(std::string_view value);
    bool set_search(std::string_view value);
    bool set_hash(std::string_view value);

    friend bool operator==(const ParsedUrl& a, const ParsedUrl& b) { return a.href_ == b.href_; }

private:
    friend struct UrlBuilder;  // the parser's access to the layout below

    std::string href_;
    // Component ends, as in "scheme:[//[user[:pass]@]host[:port]]path[?query][#fragment]".
    std::uint32_t scheme_end_ = 0;    // index of ':' after the scheme
    std::uint32_t username_end_ = 0;
    std::uint32_t host_start_ = 0;
    std::uint32_t host_end_ = 0;
    std::uint32_t path_start_ = 0;
    std::uint32_t query_start_ = UINT32_MAX;     // index of '?', or none
    std::uint32_t fragment_start_ = UINT32_MAX;  // index of '#', or none
    std::int32_t port_ = -1;                     // -1: none
    bool has_opaque_path_ = false;
    bool has_host_ = false;
};

// The basic URL parser with no state override. Without a base the input must
// be an absolute URL.
Expected<ParsedUrl, ParseError> parse(std::string_view input, const ParsedUrl* base = nullptr);

// True when parse(input, base) would succeed.
bool can_parse(std::string_view input, const ParsedUrl* base = nullptr);

// Host parsing (the standard's "host parser"), serialised: a domain in ASCII,
// an IPv4 address in dotted decimal, "[...]" for IPv6, or an opaque host.
Expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque);

// UTS #46 domain to ASCII as the URL Standard applies it (beStrict false).
Expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

// Percent-encode sets of the URL Standard.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component, FormUrlencoded };
// UTF-8 percent-encodes every byte of the set (all bytes >= 0x80 are in every
// set); an ill-formed UTF-8 sequence is encoded as U+FFFD. FormUrlencoded
// gives "%20" for a space: turning spaces into '+' is the caller's choice.
std::string percent_encode(std::string_view input, EncodeSet set);
// Percent-decodes to bytes; a '%' not followed by two hex digits stays.
std::string percent_decode(std::string_view input);

// The default port of a special scheme, or none.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace webhost::url
