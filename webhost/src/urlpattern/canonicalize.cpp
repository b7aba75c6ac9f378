// Canonicalisation of component values through the URL parser, on dummy
// URLs as the URL Pattern standard has it.
#include "internal.hpp"

namespace webhost::urlpattern::detail {

namespace {

// The dummy URLs are parsed once; each use works on a copy.
const url::ParsedUrl& special_dummy() {
    static const url::ParsedUrl dummy = [] {
        auto parsed = url::parse("https://dummy.invalid/");
        return parsed ? *parsed : url::ParsedUrl{};
    }();
    return dummy;
}

// A URL with a host and no default port: the standard's port canonicaliser
// starts from a URL record without a scheme, so no port is a default one.
const url::ParsedUrl& plain_dummy() {
    static const url::ParsedUrl dummy = [] {
        auto parsed = url::parse("dummy://dummy.invalid/");
        return parsed ? *parsed : url::ParsedUrl{};
    }();
    return dummy;
}

constexpr AsciiSet kSchemeChars = AsciiSet("+-.").add_range('a', 'z').add_range('A', 'Z').add_range('0', '9');
constexpr AsciiSet kPlainDomainChars = AsciiSet("-").add_range('a', 'z').add_range('0', '9');

// The basic URL parser drops ASCII tab and newline from its input.
std::string strip_tab_newline(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

}  // namespace

std::string canonicalize_protocol(std::string_view value) {
    if (value.empty()) return {};
    // A plain scheme is only lower-cased by the parser; anything else goes
    // through it.
    bool plain = text::is_ascii_alpha(value[0]);
    for (std::size_t i = 1; plain && i < value.size(); ++i) plain = kSchemeChars.contains(value[i]);
    if (plain) {
        std::string out(value);
        for (char& c : out) c = text::ascii_lower(c);
        return out;
    }
    std::string input(value);
    input += "-dummy://dummy.test";
    auto parsed = url::parse(input);
    if (!parsed) throw_type_error("invalid protocol '" + std::string(value) + "'");
    return std::string(parsed->scheme());
}

std::string canonicalize_username(std::string_view value) {
    if (value.empty()) return {};
    url::ParsedUrl dummy = special_dummy();
    if (!dummy.set_username(value)) throw_type_error("invalid username '" + std::string(value) + "'");
    return std::string(dummy.username());
}

std::string canonicalize_password(std::string_view value) {
    if (value.empty()) return {};
    url::ParsedUrl dummy = special_dummy();
    if (!dummy.set_password(value)) throw_type_error("invalid password '" + std::string(value) + "'");
    return std::string(dummy.password());
}

// Lower-case ASCII letters, digits, "-" and "." only, no "xn--" label, and a
// last label that starts with a letter (so it cannot be read as an IPv4
// number): the host parser gives such a domain back unchanged.
bool is_plain_domain(std::string_view value) {
    std::size_t label_start = 0;
    std::size_t last_label = 0;
    for (std::size_t i = 0;; ++i) {
        if (i == value.size() || value[i] == '.') {
            if (i > label_start) {
                if (value.substr(label_start, i - label_start).starts_with("xn--")) return false;
                last_label = label_start;
            }
            if (i == value.size()) break;
            label_start = i + 1;
        } else if (!kPlainDomainChars.contains(value[i])) {
            return false;
        }
    }
    return text::is_ascii_lower(value[last_label]);
}

std::string canonicalize_hostname(std::string_view value) {
    if (value.empty()) return {};
    if (is_plain_domain(value)) return std::string(value);
    url::ParsedUrl dummy = special_dummy();
    if (!dummy.set_hostname(value)) throw_type_error("invalid hostname '" + std::string(value) + "'");
    return std::string(dummy.hostname());
}

std::string canonicalize_ipv6_hostname(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (!text::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':')
            throw_type_error("invalid IPv6 hostname '" + std::string(value) + "'");
        out.push_back(text::ascii_lower(c));
    }
    return out;
}

std::string canonicalize_port_for(std::string_view value, std::string_view protocol) {
    if (value.empty()) return {};
    std::string port;
    // Digits only: the port state reads them as one number.
    bool digits = value.size() <= 5;
    for (char c : value) digits = digits && text::is_ascii_digit(c);
    if (digits) {
        unsigned n = 0;
        for (char c : value) n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > 65535) throw_type_error(cat("invalid port '", value, "'"));
        port = std::to_string(n);
    } else {
        url::ParsedUrl dummy = plain_dummy();
        if (!dummy.set_port(value)) throw_type_error(cat("invalid port '", value, "'"));
        port = std::string(dummy.port());
    }
    if (!protocol.empty() && !port.empty()) {
        const auto def = url::default_port(protocol);
        if (def && std::to_string(*def) == port) port.clear();
    }
    return port;
}

std::string canonicalize_port(std::string_view value) { return canonicalize_port_for(value, {}); }

std::string canonicalize_pathname(std::string_view value) {
    if (value.empty()) return {};
    const bool leading_slash = value[0] == '/';
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    url::ParsedUrl dummy = special_dummy();
    if (!dummy.set_pathname(modified)) throw_type_error("invalid pathname '" + std::string(value) + "'");
    std::string result(dummy.pathname());
    if (!leading_slash) result.erase(0, std::min<std::size_t>(2, result.size()));
    return result;
}

std::string canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) return {};
    // The opaque-path state of the parser: C0-control percent-encoding, up to
    // a "?" or "#" that would start a query or fragment.
    std::string input = strip_tab_newline(value);
    const std::size_t end = input.find_first_of("?#");
    if (end != std::string::npos) input.resize(end);
    return url::percent_encode(input, url::EncodeSet::C0Control);
}

std::string canonicalize_search(std::string_view value) {
    if (value.empty()) return {};
    // The query state with a state override on a URL without a scheme.
    return url::percent_encode(strip_tab_newline(value), url::EncodeSet::Query);
}

std::string canonicalize_hash(std::string_view value) {
    if (value.empty()) return {};
    return url::percent_encode(strip_tab_newline(value), url::EncodeSet::Fragment);
}

}  // namespace webhost::urlpattern::detail
