// Internals of the URL Pattern implementation, shared by its source files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "webhost/url_pattern.hpp"

namespace webhost::urlpattern::detail {

// What the standard throws as a TypeError. It never leaves the library: the
// public functions turn it into an error value.
struct TypeError {
    std::string message;
};
[[noreturn]] void throw_type_error(std::string message);

// Concatenation by appending (GCC 12 warns falsely on some "literal" +
// std::string chains when optimising).
template <class... Parts>
std::string cat(const Parts&... parts) {
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

// A set of ASCII characters as a lookup table: one load per character on the
// hot paths instead of a chain of comparisons.
class AsciiSet {
public:
    constexpr explicit AsciiSet(std::string_view chars) noexcept {
        for (char c : chars) table_[static_cast<unsigned char>(c)] = true;
    }
    constexpr AsciiSet& add_range(char first, char last) noexcept {
        for (char c = first; c <= last; ++c) table_[static_cast<unsigned char>(c)] = true;
        return *this;
    }
    constexpr bool contains(char c) const noexcept { return table_[static_cast<unsigned char>(c)]; }

private:
    bool table_[256] = {};
};

// The code point at `pos` and its length in bytes. Patterns come from
// script strings and so are well-formed UTF-8; in any other text each byte
// of an ill-formed sequence reads as a U+FFFD of its own.
struct Decoded {
    char32_t cp;
    std::uint32_t len;
};
inline Decoded code_point_at(std::string_view s, std::size_t pos) noexcept {
    const text::Utf8Decoded d = text::decode_utf8(s, pos);
    return {d.cp, d.valid ? d.len : 1u};
}

// The tokenizer.
enum class TokenType : std::uint8_t {
    Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar,
};
enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

struct Token {
    TokenType type;
    std::uint32_t index;  // byte offset in the input
    std::string_view value;
};

// Tokens view into `input`, which must outlive them.
std::vector<Token> tokenize(std::string_view input, TokenizePolicy policy);

bool is_valid_name_code_point(char32_t cp, bool first) noexcept;

// Options of a component: delimiter and prefix code points ("" for none).
struct PatternOptions {
    std::string_view delimiter;
    std::string_view prefix;
    bool ignore_case = false;
};
inline constexpr PatternOptions kDefaultOptions{"", "", false};
inline constexpr PatternOptions kHostnameOptions{".", "", false};
inline constexpr PatternOptions kPathnameOptions{"/", "/", false};

// An encoding callback: canonicalises fixed text of one component.
using EncodingCallback = std::string (*)(std::string_view);

std::vector<Part> parse_pattern(std::string_view input, const PatternOptions& options,
                                EncodingCallback encode);
// With `for_pcre2`, an optional bare full wildcard "(.*)?" is written
// "(.+)?": ECMAScript refuses an empty pass through an optional group (the
// group stays undefined), PCRE2 does not; the two spellings agree there.
std::string generate_regexp(const std::vector<Part>& parts, const PatternOptions& options,
                            std::vector<std::string>* names, bool for_pcre2 = false);
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);
std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);
void append_escaped_pattern_string(std::string& out, std::string_view input);

// Compiled regular expressions.
struct Regex {
    void* code = nullptr;  // pcre2_code_8*
    std::uint32_t capture_count = 0;
    ~Regex();
};
// Compiles an ECMAScript regular expression ("v" flag semantics); throws a
// TypeError when it is invalid or uses something unsupported.
std::shared_ptr<const Regex> compile_regex(std::string_view ecmascript, bool ignore_case);
// Runs it against a whole value; -1 on a match failure other than no match.
// With `ovector` non-null, fills it with (start, end) pairs of every group
// (SIZE_MAX for an unset group).
int run_regex(const Regex& re, std::string_view subject, std::vector<std::size_t>* ovector) noexcept;

// Compiling one component. Without `with_pattern_string` the component is
// only good for matching.
Component compile_component(std::string_view input, EncodingCallback encode,
                            const PatternOptions& options, bool with_pattern_string = true);
bool protocol_component_matches_special_scheme(const Component& protocol);
// The same for the component a protocol pattern string compiles to (throws
// TypeError when it does not compile).
bool protocol_pattern_matches_special_scheme(std::string_view pattern);

// The canonicalisers of the standard (throw TypeError on failure).
std::string canonicalize_protocol(std::string_view value);
std::string canonicalize_username(std::string_view value);
std::string canonicalize_password(std::string_view value);
std::string canonicalize_hostname(std::string_view value);
std::string canonicalize_ipv6_hostname(std::string_view value);
std::string canonicalize_port(std::string_view value);
std::string canonicalize_port_for(std::string_view value, std::string_view protocol);
std::string canonicalize_pathname(std::string_view value);
std::string canonicalize_opaque_pathname(std::string_view value);
std::string canonicalize_search(std::string_view value);
std::string canonicalize_hash(std::string_view value);

// The URLPattern constructor for an init dictionary with no base URL, built
// in place (throws TypeError).
void create_pattern_into(UrlPattern& out, Init&& init, Options options);

// Constructor string (throws TypeError).
Init parse_constructor_string_or_throw(std::string_view input);

}  // namespace webhost::urlpattern::detail
