#include "webhost/args.hpp"

#include <charconv>
#include <cstdio>

namespace webhost {
namespace {

std::string wrap(std::string_view command, std::string_view key, const std::string& inner) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + inner;
}

// The JSON value under `key`, or the reason there is none.
Expected<const nlohmann::json*, std::string> lookup(const CommandMessage& m, std::string_view command,
                                                    std::string_view key) {
    if (m.payload.is_bytes())
        return unexpected(wrap(command, key,
                               "command " + std::string(command) + " expected a value for key " + std::string(key) +
                                   " but the IPC call used a bytes payload"));
    auto read = m.payload.json();
    if (!read) return unexpected(wrap(command, key, read.error()));
    const nlohmann::json* json = *read;
    if (json->is_object()) {
        auto it = json->find(key);
        if (it != json->end()) return &*it;
    }
    return unexpected(
        wrap(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string describe_json_value(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
            return "floating point `" + std::string(buf, r.ptr) + "`";
        }
        case nlohmann::json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "bytes";
    }
}

Expected<double, std::string> read_f64_arg(const CommandMessage& m, std::string_view command, std::string_view key) {
    auto v = lookup(m, command, key);
    if (!v) return unexpected(std::move(v).error());
    const nlohmann::json& j = **v;
    if (j.is_number_integer() || j.is_number_unsigned() || j.is_number_float()) return j.get<double>();
    return unexpected(wrap(command, key, "invalid type: " + describe_json_value(j) + ", expected f64"));
}

Expected<std::string, std::string> read_string_arg(const CommandMessage& m, std::string_view command,
                                                   std::string_view key) {
    auto v = lookup(m, command, key);
    if (!v) return unexpected(std::move(v).error());
    const nlohmann::json& j = **v;
    if (j.is_string()) return j.get<std::string>();
    return unexpected(wrap(command, key, "invalid type: " + describe_json_value(j) + ", expected a string"));
}

}  // namespace webhost
