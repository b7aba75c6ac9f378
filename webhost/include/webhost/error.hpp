// The error value of a platform operation. Its text is what reaches a page
// when a command fails inside the platform.
#pragma once

#include <string>

namespace webhost {

struct PlatformError {
    std::string text;
};

// The text a caller shows for a platform error: "runtime error: …".
inline std::string runtime_error_text(const PlatformError& e) { return "runtime error: " + e.text; }

}  // namespace webhost
