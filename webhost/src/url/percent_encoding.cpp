// Percent-encode sets, percent-encoding and percent-decoding.
#include <array>

#include "url/url_internal.hpp"

namespace webhost::url {
namespace detail {
namespace {

constexpr std::array<std::uint8_t, 256> make_encode_set_table() {
    std::array<std::uint8_t, 256> t{};
    auto add = [&t](EncodeSet s, std::string_view chars) {
        for (char c : chars) t[static_cast<unsigned char>(c)] |= set_bit(s);
    };
    // Each set contains the previous one it is defined from.
    for (unsigned c = 0; c < 256; ++c) {
        if (c < 0x20 || c > 0x7E) t[c] = 0xFF;  // C0 control set and above: in every set
    }
    add(EncodeSet::Fragment, " \"<>`");
    add(EncodeSet::Query, " \"#<>");
    add(EncodeSet::SpecialQuery, " \"#<>'");
    add(EncodeSet::Path, " \"#<>?^`{}");
    add(EncodeSet::Userinfo, " \"#<>?^`{}/:;=@[\\]|");
    add(EncodeSet::Component, " \"#<>?^`{}/:;=@[\\]|$%&+,");
    add(EncodeSet::FormUrlencoded, " \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
    return t;
}

constexpr std::array<std::uint8_t, 256> kEncodeSets = make_encode_set_table();
constexpr char kHex[] = "0123456789ABCDEF";

inline void append_percent_byte(Buffer& out, unsigned char b) {
    char buf[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
    out.append(buf, 3);
}

// Length of the well-formed UTF-8 sequence at s[i] (2..4), or 0 with
// `consumed` set to the maximal ill-formed subpart to replace by U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        consumed = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) break;
        lo = 0x80;
        hi = 0xBF;
    }
    if (k == need + 1) return need + 1;
    consumed = k;
    return 0;
}

}  // namespace

const std::uint8_t* encode_set_table() noexcept { return kEncodeSets.data(); }

std::size_t utf8_percent_encode_code_point(std::string_view input, std::size_t i, EncodeSet set,
                                           Buffer& out) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c < 0x80) {
        if (in_encode_set(c, set)) append_percent_byte(out, c);
        else out.push_back(static_cast<char>(c));
        return i + 1;
    }
    std::size_t consumed = 0;
    const std::size_t len = utf8_sequence(input, i, consumed);
    if (len == 0) {
        out.append("%EF%BF%BD");  // U+FFFD REPLACEMENT CHARACTER
        return i + consumed;
    }
    for (std::size_t k = 0; k < len; ++k) append_percent_byte(out, static_cast<unsigned char>(input[i + k]));
    return i + len;
}

void utf8_percent_encode_append(std::string_view input, EncodeSet set, Buffer& out) {
    const std::uint8_t bit = set_bit(set);
    std::size_t i = 0;
    while (i < input.size()) {
        std::size_t j = i;
        while (j < input.size() && !(kEncodeSets[static_cast<unsigned char>(input[j])] & bit)) ++j;
        out.append(input.data() + i, j - i);
        if (j == input.size()) break;
        i = utf8_percent_encode_code_point(input, j, set, out);
    }
}

void percent_decode_append(std::string_view input, Buffer& out) {
    std::size_t i = 0;
    while (i < input.size()) {
        const std::size_t pct = input.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(input.data() + i, input.size() - i);
            break;
        }
        out.append(input.data() + i, pct - i);
        if (pct + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[pct + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(input[pct + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[pct + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(input[pct + 2]))));
            i = pct + 3;
        } else {
            out.push_back('%');
            i = pct + 1;
        }
    }
}

}  // namespace detail

std::string percent_encode(std::string_view input, EncodeSet set) {
    detail::Buffer out;
    detail::utf8_percent_encode_append(input, set, out);
    return std::string(std::string_view(out));
}

std::string percent_decode(std::string_view input) {
    detail::Buffer out;
    detail::percent_decode_append(input, out);
    return std::string(std::string_view(out));
}

}  // namespace webhost::url
