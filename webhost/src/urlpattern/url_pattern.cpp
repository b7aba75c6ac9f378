// URL patterns: processing init dictionaries, compiling the eight
// components, and matching.
#include <array>
#include <charconv>
#include <cstring>

#include "internal.hpp"

namespace webhost::urlpattern {

using namespace detail;

// Compiles URL patterns and matches URLs against them. PatternBuilder turns a constructor string
// or an init dictionary into eight pattern strings, filling unset ones with "*" and clearing a
// special scheme's default port. ComponentBuilder then compiles each string into a Component
// shaped as Literal, FullWildcard, Wildcard (fixed head, "*", fixed tail) or Regex, and only the
// Regex shape runs a compiled expression. `test` and `exec` reduce their input to eight component
// values and check the components in order, while the ParsedUrl overload of `test` reads the URL's
// parts directly. TypeError is thrown internally and becomes an unexpected message at the public
// entry points.
struct ComponentBuilder {
    static void build(Component& c, std::string_view input, EncodingCallback encode, const PatternOptions& options,
                      bool with_pattern_string) {
        // The shortcut avoids the pattern parser entirely for "", plain text, "*" and "*text".
        if (build_simple(c, input, encode, options, with_pattern_string)) return;
        const std::vector<Part> parts = parse_pattern(input, options, encode);
        // The pattern string is regenerated from the parts, so its form is canonical rather than
        // the caller's text.
        if (with_pattern_string) c.pattern_string_ = generate_pattern_string(parts, options);
        std::vector<std::string> names;
        for (const Part& p : parts) {
            if (p.type == PartType::Regexp) c.has_regexp_groups_ = true;
            // Names are collected in part order, matching the order of the capture groups in the
            // generated expression.
            if (p.type != PartType::FixedText) names.push_back(p.name);
        }
        classify(c, parts, options);
        if (c.shape_ == Component::Shape::Regex) {
            c.names_ = std::move(names);
            // Only a Regex shape keeps the full name list and compiles an expression; the other
            // shapes match by string comparison.
            c.regex_ = compile_regex(generate_regexp(parts, options, nullptr, true), options.ignore_case);
        } else if (!names.empty()) {
            // A Wildcard or FullWildcard has exactly one non-fixed part, so its single group takes
            // the first name.
            c.wildcard_name_ = std::move(names[0]);
        }
    }

    // The most common inputs, built as the pattern parser and the generators
    // would build them: "", plain text, "*", and "*" followed by plain text.
    // The component is a fresh one.
    static bool build_simple(Component& c, std::string_view input, EncodingCallback encode,
                             const PatternOptions& options, bool with_pattern_string) {
        std::string_view rest = input;
        // Only a leading '*' is taken here. A '*' elsewhere fails `is_plain_text` and goes to the
        // parser.
        const bool star = !rest.empty() && rest.front() == '*';
        if (star) rest.remove_prefix(1);
        if (!is_plain_text(rest)) return false;
        if (options.ignore_case && !rest.empty()) return false;  // needs a caseless comparison
        std::string fixed;
        // The fixed text is stored in its encoded (canonical) form, so later comparisons are
        // against canonical values.
        if (!rest.empty()) fixed = encode ? encode(rest) : std::string(rest);
        if (star) {
            // The single group is named "0", as the first unnamed group.
            c.wildcard_name_.push_back('0');
            if (with_pattern_string) {
                c.pattern_string_.push_back('*');
                // The suffix is escaped so the pattern string reads back as fixed text. For
                // example, "*foo" yields the pattern string "*foo", a Wildcard with suffix "foo"
                // and an empty head.
                if (!fixed.empty()) append_escaped_pattern_string(c.pattern_string_, fixed);
            }
            if (fixed.empty()) {
                c.shape_ = Component::Shape::FullWildcard;
            } else {
                c.shape_ = Component::Shape::Wildcard;
                c.suffix_ = std::move(fixed);
            }
        } else {
            if (with_pattern_string) append_escaped_pattern_string(c.pattern_string_, fixed);
            c.shape_ = Component::Shape::Literal;
            // For "", `literal_` stays empty and only the empty value matches.
            if (!fixed.empty()) c.literal_ = std::move(fixed);
        }
        return true;
    }

    // Whether the component matches one of the special schemes.
    static bool matches_special_scheme(const Component& protocol) {
        // Literal and FullWildcard are answered directly. Wildcard and Regex are tried against
        // each special scheme name, so "http*" (head "http") matches through "http" and "https".
        switch (protocol.shape_) {
        case Component::Shape::Literal: return url::is_special_scheme(protocol.literal_);
        case Component::Shape::FullWildcard: return true;  // the schemes are plain ASCII
        case Component::Shape::Wildcard:
        case Component::Shape::Regex: break;
        }
        for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
            if (protocol.matches(scheme)) return true;
        return false;
    }

    // The shapes that match without a regular expression, where that is
    // exactly what the generated expression would do.
    static void classify(Component& c, const std::vector<Part>& parts, const PatternOptions& options) {
        // Starts as Regex and narrows only where string comparison gives the same answer as the
        // generated expression.
        c.shape_ = Component::Shape::Regex;
        // Under ignore_case, literal and head/tail comparisons here are case-sensitive, so only an
        // unadorned "*" escapes the regex.
        if (options.ignore_case) {
            if (parts.size() == 1 && is_plain_full_wildcard(parts[0])) c.shape_ = Component::Shape::FullWildcard;
            return;
        }
        bool all_fixed = true;
        for (const Part& p : parts) all_fixed = all_fixed && p.type == PartType::FixedText && p.modifier == Modifier::None;
        if (all_fixed) {
            c.shape_ = Component::Shape::Literal;
            // Consecutive fixed parts concatenate into one literal.
            for (const Part& p : parts) c.literal_ += p.value;
            return;
        }
        if (parts.size() == 1 && is_plain_full_wildcard(parts[0])) {
            c.shape_ = Component::Shape::FullWildcard;
            return;
        }
        // [fixed] "*" [fixed], the "*" unmodified with any prefix and suffix:
        // "^head(.*)tail$".
        std::size_t i = 0;
        std::string head, tail;
        if (i < parts.size() && is_plain_fixed(parts[i])) head = parts[i++].value;
        if (i >= parts.size() || parts[i].type != PartType::FullWildcard || parts[i].modifier != Modifier::None)
            return;
        // The wildcard's own prefix and suffix are fixed text too, since it is unmodified. For
        // example, parts [fixed "/api", "*" with prefix "/"] give head "/api/" and an empty tail.
        head += parts[i].prefix;
        tail = parts[i].suffix;
        ++i;
        if (i < parts.size() && is_plain_fixed(parts[i])) tail += parts[i++].value;
        // Anything after the optional trailing fixed part, such as a second wildcard, keeps the
        // Regex shape.
        if (i != parts.size()) return;
        c.shape_ = Component::Shape::Wildcard;
        c.literal_ = std::move(head);
        c.suffix_ = std::move(tail);
    }

    // Text without pattern syntax: fixed text as a whole.
    static bool is_plain_text(std::string_view s) {
        // Includes ')', unlike the tokenizer's start set, so a stray ')' also sends text to the
        // full parser.
        static constexpr AsciiSet kPatternSyntax("*+?\\{}:()");
        for (char ch : s)
            if (kPatternSyntax.contains(ch)) return false;
        return true;
    }

    static bool is_plain_fixed(const Part& p) { return p.type == PartType::FixedText && p.modifier == Modifier::None; }

    static bool is_plain_full_wildcard(const Part& p) {
        return p.type == PartType::FullWildcard && p.modifier == Modifier::None && p.prefix.empty() &&
               p.suffix.empty();
    }
};

namespace detail {

Component compile_component(std::string_view input, EncodingCallback encode, const PatternOptions& options,
                            bool with_pattern_string) {
    Component c;
    ComponentBuilder::build(c, input, encode, options, with_pattern_string);
    return c;
}

bool protocol_component_matches_special_scheme(const Component& protocol) {
    return ComponentBuilder::matches_special_scheme(protocol);
}

bool protocol_pattern_matches_special_scheme(std::string_view pattern) {
    // Plain text compiles to a literal of its canonical form.
    if (ComponentBuilder::is_plain_text(pattern)) return url::is_special_scheme(canonicalize_protocol(pattern));
    // Compiled without a pattern string, since only the shape and matching are needed.
    const Component c = compile_component(pattern, canonicalize_protocol, kDefaultOptions, false);
    return ComponentBuilder::matches_special_scheme(c);
}

}  // namespace detail

namespace {

// "." of the generated expressions stops at a line terminator.
bool has_line_terminator(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n' || c == '\r') return true;
        // E2 80 A8 and E2 80 A9 are U+2028 and U+2029 in UTF-8, which also end a match of ".".
        if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9'))
            return true;
    }
    return false;
}

bool is_valid_utf8(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size();) {
        const text::Utf8Decoded d = text::decode_utf8(s, i);
        // Any invalid sequence makes the whole value unmatchable by "." based shapes.
        if (!d.valid) return false;
        i += d.len;
    }
    return true;
}

// ASCII without CR or LF: nothing that "." or UTF-8 validation could refuse.
bool is_plain(std::string_view s) noexcept {
    // The scan accumulates flags without branching, and any byte with the high bit set, or any CR
    // or LF, leaves `bad` non-zero.
    unsigned char bad = 0;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        bad |= static_cast<unsigned char>((c & 0x80) | (c == '\n') | (c == '\r'));
    }
    return bad == 0;
}

bool wildcard_text_ok(std::string_view s, bool plain) noexcept {
    // `plain` lets a caller vouch for the value. Otherwise a cheap ASCII scan runs first, and only
    // non-ASCII text pays for the terminator and UTF-8 checks.
    return plain || is_plain(s) || (!has_line_terminator(s) && is_valid_utf8(s));
}

}  // namespace

std::vector<std::string> Component::names() const {
    if (shape_ == Shape::Regex) return names_;
    if (shape_ == Shape::Literal) return {};
    // Both wildcard shapes report their single group name.
    return {wildcard_name_};
}

bool Component::matches(std::string_view value, bool plain) const noexcept {
    switch (shape_) {
    case Shape::Literal: return value == literal_;
    case Shape::FullWildcard: return wildcard_text_ok(value, plain);
    case Shape::Wildcard:
        // The size check stops head and tail from overlapping. With head "ab", tail "ba" and value
        // "aba", both affix checks pass but 3 < 4 refuses it, as "^ab(.*)ba$" would.
        return value.size() >= literal_.size() + suffix_.size() && value.starts_with(literal_) &&
               value.ends_with(suffix_) && wildcard_text_ok(value, plain);
    // A match is counted only when `run_regex` returns 1.
    case Shape::Regex: return regex_ && run_regex(*regex_, value, nullptr) == 1;
    }
    return false;
}

std::optional<ComponentResult> Component::exec(std::string_view value) const {
    ComponentResult r;
    // The input is recorded even when the component has no groups.
    r.input = std::string(value);
    switch (shape_) {
    case Shape::Literal:
        if (value != literal_) return std::nullopt;
        return r;
    case Shape::FullWildcard:
        if (!matches(value)) return std::nullopt;
        r.groups.emplace_back(wildcard_name_, std::string(value));
        return r;
    case Shape::Wildcard:
        if (!matches(value)) return std::nullopt;
        r.groups.emplace_back(wildcard_name_,
                              std::string(value.substr(literal_.size(), value.size() - literal_.size() - suffix_.size())));
        return r;
    case Shape::Regex: break;
    }
    std::vector<std::size_t> ov;
    if (!regex_ || run_regex(*regex_, value, &ov) != 1) return std::nullopt;
    const std::vector<std::string>& group_names = names_;
    for (std::size_t i = 0; i < group_names.size(); ++i) {
        // Offset pairs start with the whole match at 0 and 1, so group i uses slots 2(i+1) and
        // 2(i+1)+1.
        const std::size_t k = 2 * (i + 1);
        std::optional<std::string> v;
        // A SIZE_MAX start, or too few offsets, leaves the group's value empty (nullopt) rather
        // than an empty string.
        if (k + 1 < ov.size() && ov[k] != SIZE_MAX) v = std::string(value.substr(ov[k], ov[k + 1] - ov[k]));
        r.groups.emplace_back(group_names[i], std::move(v));
    }
    return r;
}

namespace {

enum class InitType { Pattern, Url };

bool is_special_scheme_name(std::string_view s) { return url::is_special_scheme(s); }

std::string process_base_url_string(std::string_view input, InitType type) {
    if (type != InitType::Pattern) return std::string(input);
    return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    // A URL pathname is absolute only with a leading '/'. A pattern may also start with an escaped
    // "\/" or a group "{/".
    if (input[0] == '/') return true;
    if (type == InitType::Url) return false;
    if (input.size() < 2) return false;
    if (input[0] == '\\' && input[1] == '/') return true;
    if (input[0] == '{' && input[1] == '/') return true;
    return false;
}

std::string url_path_serialization(const url::ParsedUrl& u) { return std::string(u.pathname()); }

std::string strip_prefix_char(std::string_view v, char c) {
    if (!v.empty() && v.front() == c) v.remove_prefix(1);
    return std::string(v);
}

std::string process_pathname_for_init(std::string_view value, std::string_view protocol, InitType type) {
    // Pattern pathnames are kept as written. URL pathnames are canonicalized as hierarchical when
    // the protocol is empty or special, and as opaque otherwise.
    if (type == InitType::Pattern) return std::string(value);
    if (protocol.empty() || is_special_scheme_name(protocol)) return canonicalize_pathname(value);
    return canonicalize_opaque_pathname(value);
}

// Takes the members of `init` where it can.
Init process_init(Init& init, InitType type, bool fill_empty) {
    Init result;
    // `fill_empty` gives all eight members an empty string, so `values()` can dereference each
    // one.
    if (fill_empty) {
        result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
            result.search = result.hash = std::string();
    }
    std::optional<url::ParsedUrl> base;
    // A base URL fills a component only when init sets none of the components before it in the
    // chain. For example, init with only a pathname takes protocol, hostname and port from the
    // base, but not search or hash.
    if (init.baseURL) {
        auto parsed = url::parse(*init.baseURL);
        if (!parsed) throw_type_error("invalid base URL '" + *init.baseURL + "'");
        base = std::move(*parsed);
        const url::ParsedUrl& b = *base;
        if (!init.protocol) result.protocol = process_base_url_string(b.scheme(), type);
        // Username and password are inherited only for URL inputs, never for patterns.
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username)
            result.username = process_base_url_string(b.username(), type);
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password)
            result.password = process_base_url_string(b.password(), type);
        if (!init.protocol && !init.hostname) result.hostname = process_base_url_string(b.hostname(), type);
        if (!init.protocol && !init.hostname && !init.port) result.port = std::string(b.port());
        if (!init.protocol && !init.hostname && !init.port && !init.pathname)
            result.pathname = process_base_url_string(url_path_serialization(b), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
            result.search = process_base_url_string(strip_prefix_char(b.search(), '?'), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
            result.hash = process_base_url_string(strip_prefix_char(b.hash(), '#'), type);
    }
    const bool pattern = type == InitType::Pattern;
    if (init.protocol) {
        std::string_view v = *init.protocol;
        if (v.ends_with(':')) v.remove_suffix(1);
        result.protocol = pattern ? std::string(v) : canonicalize_protocol(v);
    }
    if (init.username) result.username = pattern ? std::move(*init.username) : canonicalize_username(*init.username);
    if (init.password) result.password = pattern ? std::move(*init.password) : canonicalize_password(*init.password);
    if (init.hostname) result.hostname = pattern ? std::move(*init.hostname) : canonicalize_hostname(*init.hostname);
    // The protocol is settled before the port, because port canonicalization depends on the
    // scheme.
    const std::string protocol = result.protocol.value_or(std::string());
    if (init.port) result.port = pattern ? std::move(*init.port) : canonicalize_port_for(*init.port, protocol);
    if (init.pathname) {
        std::string pathname = std::move(*init.pathname);
        // A relative pathname is resolved against the base's directory when the base has a
        // hierarchical path. For example, base path "/a/b" and pathname "c" give "/a/c".
        if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            std::string base_path = process_base_url_string(url_path_serialization(*base), type);
            const std::size_t slash = base_path.rfind('/');
            // A base path with no '/' leaves the pathname unchanged.
            if (slash != std::string::npos) {
                base_path.resize(slash + 1);
                pathname = base_path + pathname;
            }
        }
        result.pathname = process_pathname_for_init(pathname, protocol, type);
    }
    if (init.search) {
        std::string v = strip_prefix_char(*init.search, '?');  // (a copy: the prefix goes)
        result.search = pattern ? v : canonicalize_search(v);
    }
    if (init.hash) {
        std::string v = strip_prefix_char(*init.hash, '#');
        result.hash = pattern ? v : canonicalize_hash(v);
    }
    return result;
}

// What process_init() does to a pattern init without a base URL: only the
// delimiters after the protocol and before search and hash go.
void process_pattern_init_in_place(Init& init) {
    if (init.protocol && init.protocol->ends_with(':')) init.protocol->pop_back();
    if (init.search && init.search->starts_with('?')) init.search->erase(0, 1);
    if (init.hash && init.hash->starts_with('#')) init.hash->erase(0, 1);
}

// Whether `text` is `n` written in decimal, as std::to_string writes it.
bool is_decimal_of(std::string_view text, unsigned n) {
    // Sixteen bytes hold any unsigned value's decimal digits.
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    // Only the exact text counts: "443" matches 443, but "0443" and "+443" do not.
    return ec == std::errc() && text == std::string_view(buf, static_cast<std::size_t>(end - buf));
}

bool hostname_pattern_is_ipv6(std::string_view input) {
    if (input.size() < 2) return false;
    if (input[0] == '[') return true;
    // A '[' behind '{' or '\' still marks an IPv6 literal.
    if ((input[0] == '{' || input[0] == '\\') && input[1] == '[') return true;
    return false;
}

}  // namespace

struct PatternBuilder {
    static void create(UrlPattern& u, std::variant<std::string, Init>& input, const std::optional<std::string>& base_url,
                       Options options) {
        Init init;
        // A string becomes an init first, and the base URL travels inside it.
        if (const std::string* s = std::get_if<std::string>(&input)) {
            init = parse_constructor_string_or_throw(*s);
            if (!base_url && !init.protocol) throw_type_error("a relative pattern needs a base URL");
            if (base_url) init.baseURL = *base_url;
        } else {
            if (base_url) throw_type_error("a base URL cannot be given with an init dictionary");
            init = std::move(std::get<Init>(input));
        }
        create_from_init(u, init, options);
    }

    static void create_from_init(UrlPattern& u, Init& init, Options options) {
        Init processed;
        // Without a base only delimiters need removing, which is done in place without building a
        // second Init.
        if (init.baseURL) processed = process_init(init, InitType::Pattern, false);
        else process_pattern_init_in_place(init);
        Init& p = init.baseURL ? processed : init;
        // Each unset component becomes "*", so anything not given matches every value.
        for (auto* m : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash})
            if (!*m) m->emplace(1, '*');
        if (is_special_scheme_name(*p.protocol)) {
            const auto def = url::default_port(*p.protocol);
            // For example, protocol "https" with port "443" becomes an empty port, so the pattern
            // matches the empty port of such URLs.
            if (def && is_decimal_of(*p.port, *def)) p.port->clear();
        }
        ComponentBuilder::build(u.protocol_, *p.protocol, canonicalize_protocol, kDefaultOptions, true);
        ComponentBuilder::build(u.username_, *p.username, canonicalize_username, kDefaultOptions, true);
        ComponentBuilder::build(u.password_, *p.password, canonicalize_password, kDefaultOptions, true);
        // Bracketed IPv6 hostnames need their own canonicalizer.
        if (hostname_pattern_is_ipv6(*p.hostname))
            ComponentBuilder::build(u.hostname_, *p.hostname, canonicalize_ipv6_hostname, kHostnameOptions, true);
        else
            ComponentBuilder::build(u.hostname_, *p.hostname, canonicalize_hostname, kHostnameOptions, true);
        ComponentBuilder::build(u.port_, *p.port, canonicalize_port, kDefaultOptions, true);
        PatternOptions compile_options = kDefaultOptions;
        // ignore_case reaches only pathname, search and hash; protocol through port always use
        // fixed options.
        compile_options.ignore_case = options.ignore_case;
        // The pathname options depend on the compiled protocol, so the protocol must be built
        // before this point.
        if (protocol_component_matches_special_scheme(u.protocol_)) {
            PatternOptions path_options = kPathnameOptions;
            path_options.ignore_case = options.ignore_case;
            ComponentBuilder::build(u.pathname_, *p.pathname, canonicalize_pathname, path_options, true);
        } else {
            ComponentBuilder::build(u.pathname_, *p.pathname, canonicalize_opaque_pathname, compile_options, true);
        }
        ComponentBuilder::build(u.search_, *p.search, canonicalize_search, compile_options, true);
        ComponentBuilder::build(u.hash_, *p.hash, canonicalize_hash, compile_options, true);
    }

    // The eight values of an input, or none when the standard's match
    // returns null. Throws what the standard throws.
    static std::optional<std::array<std::string, 8>> values(const Input& input, const std::optional<std::string>& base_url) {
        std::array<std::string, 8> v;
        if (const Init* init = std::get_if<Init>(&input)) {
            if (base_url) throw_type_error("a base URL cannot be given with an init dictionary");
            Init r;
            try {
                // Copied because `process_init` moves strings out of its argument.
                Init copy = *init;
                r = process_init(copy, InitType::Url, true);
            } catch (const TypeError&) {
                // A canonicalization failure in the input means no match, not an error.
                return std::nullopt;
            }
            v = {*r.protocol, *r.username, *r.password, *r.hostname, *r.port, *r.pathname, *r.search, *r.hash};
            return v;
        }
        const std::string& s = std::get<std::string>(input);
        std::optional<url::ParsedUrl> base;
        if (base_url) {
            auto b = url::parse(*base_url);
            // An unparseable base or input likewise means no match.
            if (!b) return std::nullopt;
            base = std::move(*b);
        }
        auto parsed = url::parse(s, base ? &*base : nullptr);
        if (!parsed) return std::nullopt;
        const url::ParsedUrl& u = *parsed;
        v = {std::string(u.scheme()),   std::string(u.username()), std::string(u.password()),
             std::string(u.hostname()), std::string(u.port()),     std::string(u.pathname()),
             strip_prefix_char(u.search(), '?'), strip_prefix_char(u.hash(), '#')};
        return v;
    }
};

Expected<UrlPattern, std::string> UrlPattern::create(std::variant<std::string, Init> input,
                                                     std::optional<std::string> base_url, Options options) {
    try {
        UrlPattern u;
        PatternBuilder::create(u, input, base_url, options);
        return u;
    } catch (const TypeError& e) {
        return unexpected(e.message);
    }
}

// Indices follow component order, and any index of 7 or more gives the hash.
const Component& UrlPattern::component(std::size_t index) const noexcept {
    switch (index) {
    case 0: return protocol_;
    case 1: return username_;
    case 2: return password_;
    case 3: return hostname_;
    case 4: return port_;
    case 5: return pathname_;
    case 6: return search_;
    default: return hash_;
    }
}

bool UrlPattern::has_regexp_groups() const noexcept {
    for (std::size_t i = 0; i < 8; ++i)
        if (component(i).has_regexp_groups()) return true;
    return false;
}

Expected<bool, std::string> UrlPattern::test(const Input& input, std::optional<std::string> base_url) const {
    try {
        auto v = PatternBuilder::values(input, base_url);
        // An input that cannot be turned into values tests false rather than failing.
        if (!v) return false;
        for (std::size_t i = 0; i < 8; ++i)
            if (!component(i).matches((*v)[i])) return false;
        return true;
    } catch (const TypeError& e) {
        return unexpected(e.message);
    }
}

Expected<std::optional<Result>, std::string> UrlPattern::exec(const Input& input,
                                                               std::optional<std::string> base_url) const {
    try {
        auto v = PatternBuilder::values(input, base_url);
        if (!v) return std::optional<Result>();
        Result r;
        r.inputs.push_back(input);
        // `inputs` holds the input and, when given, the base URL, in call order.
        if (base_url) r.inputs.emplace_back(*base_url);
        ComponentResult* slots[8] = {&r.protocol, &r.username, &r.password, &r.hostname,
                                     &r.port,     &r.pathname, &r.search,   &r.hash};
        for (std::size_t i = 0; i < 8; ++i) {
            auto c = component(i).exec((*v)[i]);
            // One failing component discards the whole partly filled result.
            if (!c) return std::optional<Result>();
            *slots[i] = std::move(*c);
        }
        return std::optional<Result>(std::move(r));
    } catch (const TypeError& e) {
        return unexpected(e.message);
    }
}

bool UrlPattern::test(const url::ParsedUrl& u) const noexcept {
    // A serialised URL is ASCII without CR or LF; checking that once lets
    // "*" components match without looking at their values.
    const bool plain = is_plain(u.href());
    // Each value is read through a lambda, so short-circuiting skips reading parts that are never
    // compared.
    auto ok = [plain](const Component& c, auto&& value) {
        if (plain && c.shape() == Component::Shape::FullWildcard) return true;
        return c.matches(value(), plain);
    };
    // Protocol, hostname, port and pathname are checked before the rest, so most mismatches end
    // early.
    return ok(protocol_, [&] { return u.scheme(); }) && ok(hostname_, [&] { return u.hostname(); }) &&
           ok(port_, [&] { return u.port(); }) && ok(pathname_, [&] { return u.pathname(); }) &&
           ok(username_, [&] { return u.username(); }) && ok(password_, [&] { return u.password(); }) &&
           ok(search_, [&] {
               std::string_view v = u.search();
               // The leading '?' (and '#' below) is dropped to match the stored component values.
               if (!v.empty()) v.remove_prefix(1);
               return v;
           }) &&
           ok(hash_, [&] {
               std::string_view v = u.hash();
               if (!v.empty()) v.remove_prefix(1);
               return v;
           });
}

void detail::create_pattern_into(UrlPattern& out, Init&& init, Options options) {
    // Unlike `create`, this takes an already parsed init, and TypeError propagates to the caller.
    PatternBuilder::create_from_init(out, init, options);
}

Expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input) {
    try {
        // Parsed with default options and no encoding, so fixed text is returned exactly as
        // written.
        return parse_pattern(input, kDefaultOptions, nullptr);
    } catch (const TypeError& e) {
        return unexpected(e.message);
    }
}

}  // namespace webhost::urlpattern
