// Percent-encode sets, percent-encoding and percent-decoding.
#include <array>

#include "text/utf8.hpp"
#include "url/url_internal.hpp"

namespace webhost::url {
namespace detail {
namespace {

// Builds one entry per byte value, in which each bit marks membership in one EncodeSet as given by
// set_bit.
constexpr std::array<std::uint8_t, 256> make_encode_set_table() {
    std::array<std::uint8_t, 256> t{};
    auto add = [&t](EncodeSet s, std::string_view chars) {
        for (char c : chars) t[static_cast<unsigned char>(c)] |= set_bit(s);
    };
    // Each set contains the previous one it is defined from.
    for (unsigned c = 0; c < 256; ++c) {
        // 0xFF sets every bit, so bytes below 0x20, and from 0x7F up, are encoded by every set.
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

// Writes '%' and two upper-case hex digits, so 0x2F becomes "%2F".
inline void append_percent_byte(Buffer& out, unsigned char b) {
    char buf[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
    out.append(buf, 3);
}

}  // namespace

const std::uint8_t* encode_set_table() noexcept { return kEncodeSets.data(); }

// Encodes the one code point starting at input[i] and returns the index just past it. The caller
// must pass an i below input.size().
std::size_t utf8_percent_encode_code_point(std::string_view input, std::size_t i, EncodeSet set,
                                           Buffer& out) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c < 0x80) {
        if (in_encode_set(c, set)) append_percent_byte(out, c);
        else out.push_back(static_cast<char>(c));
        return i + 1;
    }
    // The input stands for a string of scalar values: as the Encoding
    // Standard's UTF-8 decode has it, each maximal subpart of an ill-formed
    // sequence is one U+FFFD, whose UTF-8 bytes are then encoded.
    const text::Utf8Decoded d = text::decode_utf8(input, i);
    // An ill-formed sequence always becomes the encoded U+FFFD whatever the set, and its d.len
    // bytes are consumed.
    if (!d.valid) {
        out.append("%EF%BF%BD");  // U+FFFD REPLACEMENT CHARACTER
        return i + d.len;
    }
    // Bytes from 0x80 up are in every set, so a valid multi-byte code point is always encoded byte
    // by byte.
    for (std::size_t k = 0; k < d.len; ++k) append_percent_byte(out, static_cast<unsigned char>(input[i + k]));
    return i + d.len;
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
        // Only a '%' followed by two hex digits decodes. Otherwise the '%' is kept and scanning
        // resumes right after it, so "%41%4g" becomes "A%4g".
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
