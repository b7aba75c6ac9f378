// The host parser, the opaque-host parser and the "ends in a number" check.
#include <array>

#include "url/url_internal.hpp"

namespace webhost::url {
namespace detail {
namespace {

// Per byte: its ASCII lower-case form and what the host parser must know.
constexpr std::uint8_t kNonAscii = 1, kPercent = 2, kForbiddenDomain = 4;
// The lower table maps only 'A'..'Z' to lowercase and every other byte to itself. In the cls table
// each byte carries at most one of the three flags.
struct HostTables {
    std::array<char, 256> lower{};
    std::array<std::uint8_t, 256> cls{};
};
constexpr HostTables make_host_tables() {
    HostTables t;
    for (unsigned c = 0; c < 256; ++c) {
        const auto ch = static_cast<unsigned char>(c);
        t.lower[c] = static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch | 0x20 : ch);
        if (ch >= 0x80) t.cls[c] = kNonAscii;
        else if (ch == '%') t.cls[c] = kPercent;
        else if (is_forbidden_domain_code_point(ch)) t.cls[c] = kForbiddenDomain;
    }
    return t;
}
constexpr HostTables kHost = make_host_tables();

}  // namespace

// Any forbidden host code point rejects the whole input without appending anything. Empty input
// appends nothing and succeeds.
Expected<void, ParseError> opaque_host_parser(std::string_view input, Buffer& out) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
            return unexpected(ParseError::InvalidDomainCharacter);
        }
    }
    utf8_percent_encode_append(input, EncodeSet::C0Control, out);
    return {};
}

bool ends_in_a_number(std::string_view input) {
    // Quick exit: a number ends in a digit, or in "x"/a hex digit ("0x", "0xff").
    if (input.empty()) return false;
    // A trailing dot is ignored, so the quick test looks at the byte before it. For example "1.2."
    // tests '2', and "example.com" stops at 'm'.
    const auto tail = static_cast<unsigned char>(input.back() == '.' && input.size() > 1 ? input[input.size() - 2]
                                                                                       : input.back());
    if (!is_ascii_hex_digit(tail) && (tail | 0x20) != 'x') return false;
    std::string_view last = input;
    // The number is the last dot-separated label, or the one before it when the input ends in a
    // dot. For example "1.2." gives "2", and "a.0x" gives "0x".
    if (const std::size_t dot = input.rfind('.'); dot != std::string_view::npos) {
        last = input.substr(dot + 1);
        if (last.empty()) {
            const std::string_view rest = input.substr(0, dot);
            const std::size_t prev = rest.rfind('.');
            last = prev == std::string_view::npos ? rest : rest.substr(prev + 1);
        }
    }
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits) return true;
    // Otherwise only a hexadecimal IPv4 number ("0x", "0xff") parses.
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        for (char c : last.substr(2)) {
            if (!is_ascii_hex_digit(static_cast<unsigned char>(c))) return false;
        }
        return true;
    }
    return false;
}

// The result is appended from out's current size. Where this function itself reports an error, it
// first truncates out back to that size.
Expected<void, ParseError> host_parser(std::string_view input, bool is_opaque, Buffer& out) {
    if (!input.empty() && input.front() == '[') {
        // "[" alone fails because it has no closing ']'. Only the text between the brackets goes
        // to the IPv6 parser.
        if (input.size() < 2 || input.back() != ']') return unexpected(ParseError::InvalidIpv6Address);
        return ipv6_parser(input.substr(1, input.size() - 2), out);
    }
    if (is_opaque) return opaque_host_parser(input, out);
    if (input.empty()) return unexpected(ParseError::EmptyHost);

    const std::size_t start = out.size();
    {
        // An ASCII host without percent signs: domain to ASCII lower-cases it,
        // done in the same pass as the code point checks.
        const std::size_t len = input.size();
        out.resize(start + len);
        char* const o = out.data() + start;
        const auto* const src = reinterpret_cast<const unsigned char*>(input.data());
        const char* const lower = kHost.lower.data();
        const std::uint8_t* const classes = kHost.cls.data();
        unsigned cls = 0;  // kept in a register: the stores through o may alias anything
        for (std::size_t i = 0; i < len; ++i) {
            const unsigned char c = src[i];
            // OR-ing the classes records whether any non-ASCII, '%' or forbidden byte appeared.
            // The lowercase copy is written in the same pass.
            cls |= classes[c];
            o[i] = lower[c];
        }
        // With no non-ASCII byte and no '%', the lowercase copy is the final domain and only the
        // forbidden-byte and number checks remain.
        if ((cls & (kNonAscii | kPercent)) == 0) {
            if (cls & kForbiddenDomain) {
                out.resize(start);
                return unexpected(ParseError::InvalidDomainCharacter);
            }
            const std::string_view ascii(out.data() + start, input.size());
            if (ends_in_a_number(ascii)) {
                // The text is copied out first, because ascii views out's storage, which is about
                // to be truncated and written again.
                const std::string text(ascii);
                out.resize(start);
                return ipv4_parser(text, out);
            }
            return {};
        }
        // Drops the lowercase copy so the slow path writes its result at the same start.
        out.resize(start);
    }

    Buffer decoded;
    std::string_view domain = input;
    // Percent-decoding happens only when a '%' is present, so the slow path decodes into a
    // separate buffer only when needed.
    if (input.find('%') != std::string_view::npos) {
        percent_decode_append(input, decoded);
        domain = decoded;
    }
    if (auto r = domain_to_ascii_append(domain, out); !r) return r;
    const std::string_view ascii(out.data() + start, out.size() - start);
    // The forbidden-byte check runs again on the output of domain_to_ascii_append, since decoding
    // can produce bytes the input did not show.
    for (char c : ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            out.resize(start);
            return unexpected(ParseError::InvalidDomainCharacter);
        }
    }
    if (ends_in_a_number(ascii)) {
        const std::string text(ascii);
        out.resize(start);
        return ipv4_parser(text, out);
    }
    return {};
}

}  // namespace detail

// Parses into a fresh buffer and returns a copy of it as a string, or the parser's error.
Expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque) {
    detail::Buffer out;
    if (auto r = detail::host_parser(input, is_opaque, out); !r) return unexpected(r.error());
    return std::string(std::string_view(out));
}

}  // namespace webhost::url
