// UTF-8 decoding, one sequence at a time, for every part of the library that
// reads code points out of bytes.
//
// The decoder accepts exactly the well-formed sequences of the Unicode
// Standard (its table of well-formed byte sequences): no overlong forms, no
// surrogates, nothing above U+10FFFF. What an ill-formed sequence stands for
// is the caller's rule, and each caller says at its call which one it follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace webhost::text {

struct Utf8Decoded {
    char32_t cp;        // the code point; U+FFFD when the sequence is ill-formed
    std::uint16_t len;  // the bytes read, 1 to 4
    bool valid;         // false for an ill-formed sequence
};

namespace detail {

// A sequence led by b0 >= 0x80.
constexpr Utf8Decoded decode_utf8_multibyte(std::string_view s, std::size_t pos, unsigned char b0) noexcept {
    std::uint16_t need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the next byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong below
        if (b0 == 0xED) hi = 0x9F;  // surrogates above
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong below
        if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF above
    } else {
        return {0xFFFD, 1, false};  // a continuation byte, C0, C1 or F5 to FF
    }
    for (std::uint16_t k = 1; k <= need; ++k) {
        if (pos + k >= s.size()) return {0xFFFD, k, false};
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if (b < lo || b > hi) return {0xFFFD, k, false};
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, static_cast<std::uint16_t>(need + 1), true};
}

}  // namespace detail

// The sequence that starts at s[pos], pos < s.size(). An ill-formed one reads
// as its maximal subpart: the longest start of a well-formed sequence found
// there, or one byte when there is none. That is the unit the Encoding
// Standard's UTF-8 decoder replaces by one U+FFFD.
constexpr Utf8Decoded decode_utf8(std::string_view s, std::size_t pos) noexcept {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1, true};
    return detail::decode_utf8_multibyte(s, pos, b0);
}

}  // namespace webhost::text
