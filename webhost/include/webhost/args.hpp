// Reading a command's arguments by key from its payload, with the texts a
// page sees when an argument is missing or of the wrong type.
#pragma once

#include <string>
#include <string_view>

#include "webhost/command.hpp"
#include "webhost/expected.hpp"

namespace webhost {

// "invalid args `{key}` for command `{command}`: {inner}"
Expected<double, std::string> read_f64_arg(const Payload& payload, std::string_view command, std::string_view key);
Expected<std::string, std::string> read_string_arg(const Payload& payload, std::string_view command,
                                                   std::string_view key);
inline Expected<double, std::string> read_f64_arg(const CommandMessage& message, std::string_view command,
                                                  std::string_view key) {
    return read_f64_arg(message.payload, command, key);
}
inline Expected<std::string, std::string> read_string_arg(const CommandMessage& message, std::string_view command,
                                                          std::string_view key) {
    return read_string_arg(message.payload, command, key);
}

// How a type mismatch names the value found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// A float in decimal notation, without an exponent, in the fewest
// significant digits that read back as the same value: 1e21 gives
// "1000000000000000000000", 1e-7 "0.0000001", 2.0 "2".
std::string decimal_text(double value);

}  // namespace webhost
