// Reading a command's arguments by key from its payload, with the texts a
// page sees when an argument is missing or of the wrong type.
#pragma once

#include <string>
#include <string_view>

#include "webhost/command.hpp"
#include "webhost/expected.hpp"

namespace webhost {

// "invalid args `{key}` for command `{command}`: {inner}"
Expected<double, std::string> read_f64_arg(const CommandMessage& message, std::string_view command,
                                           std::string_view key);
Expected<std::string, std::string> read_string_arg(const CommandMessage& message, std::string_view command,
                                                   std::string_view key);

// How a type mismatch names the value found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace webhost
