// Glob patterns in the common Unix shell syntax, matched case-sensitively
// against a whole text: window labels and URL scopes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "webhost/expected.hpp"

namespace webhost {

class GlobPattern {
public:
    const std::string& source() const noexcept { return source_; }
    bool matches(std::string_view text) const noexcept;

private:
    friend Expected<GlobPattern, std::string> parse_glob(std::string_view);
    struct Token;  // defined by the implementation
    std::string source_;
    std::vector<std::string> compiled_;  // implementation's compiled form; may change
};

// Compiles a glob; the error text describes the syntax error.
Expected<GlobPattern, std::string> parse_glob(std::string_view pattern);

// The grant tables' name for compiling a window-label pattern.
inline Expected<GlobPattern, std::string> parse_window_glob(std::string_view pattern) {
    return parse_glob(pattern);
}

}  // namespace webhost
