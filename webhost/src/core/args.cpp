/*
 * Reads typed command arguments out of a payload and words the error for a bad one. lookup finds
 * the key's value in a JSON object payload, and read_f64_arg or read_string_arg then checks its
 * type, describing a mismatched value with describe_json_value. Every failure is wrapped with the
 * key and command it concerns. decimal_text and quoted render numbers and strings inside those
 * messages.
 */
#include "webhost/args.hpp"

#include <charconv>
#include <cstdio>

namespace webhost {
namespace {

// Example: wrap("save", "path", "x") gives "invalid args `path` for command `save`: x".
std::string wrap(std::string_view command, std::string_view key, const std::string& inner) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + inner;
}

// The JSON value under `key`, or the reason there is none.
Expected<const nlohmann::json*, std::string> lookup(const Payload& payload, std::string_view command,
                                                    std::string_view key) {
    // A bytes payload has no keys, so any keyed lookup on it fails.
    if (payload.is_bytes())
        return unexpected(wrap(command, key,
                               "command " + std::string(command) + " expected a value for key " + std::string(key) +
                                   " but the IPC call used a bytes payload"));
    auto read = payload.json();
    // A JSON payload whose text failed to parse reports that parse error, wrapped.
    if (!read) return unexpected(wrap(command, key, read.error()));
    const nlohmann::json* json = *read;
    // A payload that is not an object (an array, a number) is reported as missing the key, just
    // like an object without it.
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

std::string decimal_text(double value) {
    // The shortest digits that read back as `value`, then laid out without
    // an exponent: in fixed form the standard conversion would give the
    // exact value of a large number, not its shortest digits.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    // Only inf and nan come out without an exponent; they are returned as written.
    if (s.find('e') == std::string_view::npos) return std::string(s);  // inf, nan
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    const auto e = s.find('e');
    std::string digits;
    // Example: 1.25e-3 gives digits "125" and exp -3, so point is -2 and the result is "0.00125".
    // 1.5e+21 gives digits "15", point 22 and "15" followed by 20 zeros.
    for (char c : s.substr(0, e)) {
        if (c != '.') digits += c;
    }
    std::string_view exponent = s.substr(e + 1);
    // from_chars does not accept a leading '+', so it is stripped. A '-' is parsed as part of the
    // number.
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    int exp = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), exp);
    // The decimal point falls after this many digits.
    const long point = long(exp) + 1;
    const long count = long(digits.size());
    if (point <= 0) return out + "0." + std::string(std::size_t(-point), '0') + digits;
    // A whole number gets no decimal point: 5.0 reads "5e+00", point 1 equals count 1, and the
    // result is "5".
    if (point >= count) return out + digits + std::string(std::size_t(point - count), '0');
    // Example: 3.14 reads "3.14e+00", so point is 1 and the result is "3" + "." + "14".
    return out + digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
}

std::string describe_json_value(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: {
            return "floating point `" + decimal_text(v.get<double>()) + "`";
        }
        case nlohmann::json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        // The remaining types, binary and discarded, are described as "bytes".
        default: return "bytes";
    }
}

Expected<double, std::string> read_f64_arg(const Payload& payload, std::string_view command, std::string_view key) {
    auto v = lookup(payload, command, key);
    if (!v) return unexpected(std::move(v).error());
    const nlohmann::json& j = **v;
    // Integers are accepted and converted, so 3 reads as 3.0. Integers beyond 2^53 may lose
    // precision in the conversion.
    if (j.is_number_integer() || j.is_number_unsigned() || j.is_number_float()) return j.get<double>();
    return unexpected(wrap(command, key, "invalid type: " + describe_json_value(j) + ", expected f64"));
}

Expected<std::string, std::string> read_string_arg(const Payload& payload, std::string_view command,
                                                   std::string_view key) {
    auto v = lookup(payload, command, key);
    if (!v) return unexpected(std::move(v).error());
    const nlohmann::json& j = **v;
    // Only a JSON string is accepted; a number is refused rather than converted.
    if (j.is_string()) return j.get<std::string>();
    return unexpected(wrap(command, key, "invalid type: " + describe_json_value(j) + ", expected a string"));
}

}  // namespace webhost
