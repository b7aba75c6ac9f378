// ASCII character classes and case mapping, for every parser of the library.
// Each takes a byte; a byte at or above 0x80 is in no class.
#pragma once

namespace webhost::text {

constexpr bool is_ascii_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(unsigned char c) { return ((c | 0x20) >= 'a') && ((c | 0x20) <= 'z'); }
constexpr bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(unsigned char c) {
    return is_ascii_digit(c) || (((c | 0x20) >= 'a') && ((c | 0x20) <= 'f'));
}
constexpr bool is_ascii_alphanumeric(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c | 0x20) : c; }
// The value of an ASCII hex digit; meaningless for any other byte.
constexpr int hex_value(unsigned char c) { return is_ascii_digit(c) ? c - '0' : ((c | 0x20) - 'a' + 10); }

}  // namespace webhost::text
