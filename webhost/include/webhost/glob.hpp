// Glob patterns in the common Unix shell syntax, matched case-sensitively
// against a whole text: window labels and URL scopes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webhost/expected.hpp"

namespace webhost {

class GlobPattern {
public:
    const std::string& source() const noexcept { return source_; }
    bool matches(std::string_view text) const noexcept;

private:
    friend Expected<GlobPattern, std::string> parse_glob(std::string_view);
    friend struct GlobCompiler;
    // One element of the compiled form: a run of literal bytes, "?", "*" or
    // a bracket class (inclusive code point ranges, possibly negated).
    struct Token {
        enum class Kind : unsigned char { Literal, AnyChar, AnyRun, Class } kind = Kind::Literal;
        bool negated = false;
        std::string literal;
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };
    std::string source_;
    std::vector<Token> tokens_;
    bool plain_ = false;  // no special characters: matched by comparison with source_
};

// Compiles a glob; the error text describes the syntax error.
Expected<GlobPattern, std::string> parse_glob(std::string_view pattern);

// The grant tables' name for compiling a window-label pattern.
inline Expected<GlobPattern, std::string> parse_window_glob(std::string_view pattern) {
    return parse_glob(pattern);
}

}  // namespace webhost
