// IPv6 address parsing and serialisation.
#include "url/url_internal.hpp"

namespace webhost::url::detail {

// Reads the text between the brackets into eight 16-bit pieces and appends the bracketed canonical
// form. Malformed input returns InvalidIpv6Address before anything is appended.
Expected<void, ParseError> ipv6_parser(std::string_view input, Buffer& out) {
    std::uint16_t address[8] = {};
    int piece_index = 0;
    // Index where "::" puts its gap, or -1. Setting it also advances piece_index, so the "::"
    // itself always takes up one zero piece.
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = input.size();
    // Reads past the end as -1, so no lookahead needs a bounds check.
    auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
    const auto fail = unexpected(ParseError::InvalidIpv6Address);

    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail;
        p += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(p) != -1) {
        if (piece_index == 8) return fail;
        if (at(p) == ':') {
            if (compress != -1) return fail;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && is_ascii_hex_digit(static_cast<unsigned char>(at(p)))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
            ++p;
            ++length;
        }
        // A dot means the hex digits just read begin an embedded IPv4 address. They are read again
        // as decimal, and at most six pieces may come before it, which leaves two for its four
        // bytes.
        if (at(p) == '.') {
            if (length == 0) return fail;
            p -= static_cast<std::size_t>(length);
            if (piece_index > 6) return fail;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return fail;
                }
                if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return fail;
                while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
                    const int number = at(p) - '0';
                    // A number with a leading zero followed by more digits, such as "01", fails.
                    if (ipv4_piece == -1) ipv4_piece = number;
                    else if (ipv4_piece == 0) return fail;
                    else ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return fail;
                    ++p;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return fail;
            break;
        } else if (at(p) == ':') {
            ++p;
            // A piece may not end the input with a single ':'.
            if (at(p) == -1) return fail;
        } else if (at(p) != -1) {
            // Any other byte after up to four hex digits fails, including a fifth hex digit.
            return fail;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress != -1) {
        // Moves the pieces after the gap to the end. For "1::2" the pieces read are 1, 0, 2 with
        // compress 2 and piece_index 3, so one swap moves the 2 into piece 7, giving
        // 1:0:0:0:0:0:0:2.
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::", exactly eight pieces are needed.
        return fail;
    }
    out.push_back('[');
    ipv6_serializer(address, out);
    out.push_back(']');
    return {};
}

void ipv6_serializer(const std::uint16_t (&address)[8], Buffer& out) {
    // The first longest run of two or more zero pieces is compressed.
    int compress = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) { best_len = j - i; compress = i; }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            // At the start "::" is written whole; elsewhere the previous piece has already written
            // one ':'. Pieces 1,0,0,0,0,0,0,2 become "1::2", and pieces 1,0,0,0,0,0,0,0 become
            // "1::".
            out.append(i == 0 ? "::" : ":");
            ignore0 = true;
            continue;
        }
        const unsigned v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned d = (v >> shift) & 0xF;
            // Lower-case hex without leading zeros; a zero piece still prints "0".
            if (d != 0 || started || shift == 0) {
                out.push_back(kHex[d]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
}

}  // namespace webhost::url::detail
