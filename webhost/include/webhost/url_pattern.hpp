// WHATWG URL Pattern: constructor strings, init dictionaries, compiled
// component patterns, test and exec. Regular expressions run on PCRE2; the
// ECMAScript syntax that patterns use is translated on compilation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "webhost/expected.hpp"
#include "webhost/url.hpp"

namespace webhost::urlpattern {

// A URLPatternInit dictionary: every member optional.
struct Init {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> baseURL;

    friend bool operator==(const Init&, const Init&) = default;
};

struct Options {
    bool ignore_case = false;
};

using Input = std::variant<std::string, Init>;

// One component of an exec result: the canonical input and the groups, in
// the order of the pattern's names (a group that did not take part is empty).
struct ComponentResult {
    std::string input;
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct Result {
    std::vector<Input> inputs;
    ComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// The parts of a pattern string, as the pattern parser produces them.
enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type = PartType::FixedText;
    std::string value;
    Modifier modifier = Modifier::None;
    std::string name;
    std::string prefix;
    std::string suffix;
};

namespace detail {
struct Regex;  // a compiled PCRE2 program, shared read-only
}

// One compiled component: pattern string, regular expression, group names,
// and a matcher that needs no regular expression for the common shapes.
class Component {
public:
    enum class Shape : std::uint8_t {
        Literal,           // fixed text only: plain comparison
        FullWildcard,      // "*": anything without a line terminator
        Wildcard,          // fixed text, one plain "*", fixed text: prefix and suffix tests
        Regex,             // anything else
    };

    const std::string& pattern_string() const noexcept { return pattern_string_; }
    std::vector<std::string> names() const;
    bool has_regexp_groups() const noexcept { return has_regexp_groups_; }
    Shape shape() const noexcept { return shape_; }

    // Whether the component's regular expression matches the whole value.
    // `plain` promises that the value is ASCII without CR or LF.
    bool matches(std::string_view value, bool plain = false) const noexcept;
    // The groups of a match, or none. False in the pair means a failure.
    std::optional<ComponentResult> exec(std::string_view value) const;

private:
    friend struct ComponentBuilder;
    std::string pattern_string_;
    std::vector<std::string> names_;  // Regex: the group names
    std::string wildcard_name_;       // FullWildcard, Wildcard: the one group's name
    std::string literal_;  // Literal: the text; Wildcard: the text before the "*"
    std::string suffix_;   // Wildcard: the text after the "*"
    std::shared_ptr<const detail::Regex> regex_;
    Shape shape_ = Shape::Regex;
    bool has_regexp_groups_ = false;
};

class UrlPattern {
public:
    // The URLPattern constructor. A string input is a constructor string,
    // resolved against base_url when given; an Init input takes no base_url.
    static Expected<UrlPattern, std::string> create(std::variant<std::string, Init> input,
                                                    std::optional<std::string> base_url = std::nullopt,
                                                    Options options = {});

    const std::string& protocol() const noexcept { return protocol_.pattern_string(); }
    const std::string& username() const noexcept { return username_.pattern_string(); }
    const std::string& password() const noexcept { return password_.pattern_string(); }
    const std::string& hostname() const noexcept { return hostname_.pattern_string(); }
    const std::string& port() const noexcept { return port_.pattern_string(); }
    const std::string& pathname() const noexcept { return pathname_.pattern_string(); }
    const std::string& search() const noexcept { return search_.pattern_string(); }
    const std::string& hash() const noexcept { return hash_.pattern_string(); }
    bool has_regexp_groups() const noexcept;

    const Component& component(std::size_t index) const noexcept;  // protocol=0 ... hash=7

    // test() and exec() of the standard. An error is what the standard throws.
    Expected<bool, std::string> test(const Input& input,
                                     std::optional<std::string> base_url = std::nullopt) const;
    Expected<std::optional<Result>, std::string> exec(const Input& input,
                                                      std::optional<std::string> base_url = std::nullopt) const;

    // test() of a parsed URL (the same as test() of its href with no base),
    // without allocating on the common shapes. Safe to call concurrently.
    bool test(const url::ParsedUrl& url) const noexcept;

private:
    friend struct PatternBuilder;
    Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

// The constructor-string parser: the text split into init members.
Expected<Init, std::string> parse_constructor_string(std::string_view input);

// The pattern parser, exposed for tests: the part list of a pattern string
// with the default options (no delimiter, no prefix) and no canonicalisation.
Expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input);

// Translates a regular expression in the syntax the standard generates
// (ECMAScript, "v" flag) into PCRE2 syntax; the error names what is wrong or
// unsupported. Exposed for tests.
Expected<std::string, std::string> translate_regexp(std::string_view ecmascript);

}  // namespace webhost::urlpattern
