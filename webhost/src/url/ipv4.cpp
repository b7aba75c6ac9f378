// IPv4 address parsing and serialisation.
#include "url/url_internal.hpp"

namespace webhost::url::detail {
namespace {

// The IPv4 number parser. Values past 2^32 saturate: they fail every range
// check that follows either way.
bool ipv4_number_parser(std::string_view input, std::uint64_t& value) {
    if (input.empty()) return false;
    unsigned radix = 10;
    // A "0x" or "0X" prefix selects base 16. "0x" alone leaves nothing to read, so the loop never
    // runs and the part is 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    value = 0;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit;
        if (radix == 16) {
            if (!is_ascii_hex_digit(c)) return false;
            digit = static_cast<unsigned>(hex_value(c));
        } else {
            if (!is_ascii_digit(c)) return false;
            digit = c - '0';
            if (digit >= radix) return false;
        }
        value = value * radix + digit;
        // Capping at 2^33 keeps value * 16 + digit far from 64-bit overflow, and a capped value
        // still exceeds both 255 and every limit checked later.
        if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
    }
    return true;
}

}  // namespace

Expected<void, ParseError> ipv4_parser(std::string_view input, Buffer& out) {
    std::uint64_t numbers[4];
    std::size_t count = 0;
    if (!input.empty() && input.back() == '.') {
        // A trailing dot is allowed once; "1.2.3.4." is "1.2.3.4". A lone
        // "." still yields one empty part, which fails below.
        if (input.size() > 1) input.remove_suffix(1);
    }
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = input.find('.', pos);
        const std::string_view part = input.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // A fifth part fails before it is parsed, so numbers is never written past its four slots.
        if (count == 4) return unexpected(ParseError::InvalidIpv4Address);
        if (!ipv4_number_parser(part, numbers[count])) return unexpected(ParseError::InvalidIpv4Address);
        ++count;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    // Every part but the last names a single byte.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return unexpected(ParseError::InvalidIpv4Address);
    }
    // The last part fills the bytes the others left, so one part may reach 2^32 and four parts
    // only 2^8. For "1.2.65535" count is 3, the limit is 2^16, and the address is (1 << 24) + (2
    // << 16) + 65535.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) return unexpected(ParseError::InvalidIpv4Address);
    std::uint64_t ipv4 = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
    ipv4_serializer(static_cast<std::uint32_t>(ipv4), out);
    return {};
}

// Writes the four bytes most significant first, each in decimal without leading zeros, joined by
// dots.
void ipv4_serializer(std::uint32_t address, Buffer& out) {
    for (int i = 3; i >= 0; --i) {
        const unsigned n = (address >> (8 * i)) & 0xFF;
        char buf[3];
        int len = 0;
        if (n >= 100) buf[len++] = static_cast<char>('0' + n / 100);
        if (n >= 10) buf[len++] = static_cast<char>('0' + (n / 10) % 10);
        buf[len++] = static_cast<char>('0' + n % 10);
        out.append(buf, static_cast<std::size_t>(len));
        if (i != 0) out.push_back('.');
    }
}

}  // namespace webhost::url::detail
