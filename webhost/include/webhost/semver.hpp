// Semantic versions (SemVer 2.0.0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webhost/expected.hpp"

namespace webhost {

struct SemanticVersion {
    // A pre-release identifier is numeric or alphanumeric.
    using Identifier = std::variant<std::uint64_t, std::string>;

    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<Identifier> pre;
    std::vector<std::string> build;

    std::string to_string() const;
};

// Precedence as SemVer defines it (build metadata ignored): <0, 0, >0.
int compare(const SemanticVersion& a, const SemanticVersion& b);

// Parses a version; the error text says what is wrong with it.
Expected<SemanticVersion, std::string> parse_semver(std::string_view text);

}  // namespace webhost
