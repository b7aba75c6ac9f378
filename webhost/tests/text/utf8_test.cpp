// The UTF-8 decoder: which sequences are well-formed, and how many bytes an
// ill-formed one takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8.hpp"
#include "webhost/url.hpp"

namespace {

using webhost::text::decode_utf8;

struct Case {
    std::string_view bytes;
    char32_t cp;  // U+FFFD for an ill-formed sequence
    std::uint32_t len;
    bool valid;
};

constexpr char32_t kBad = 0xFFFD;

const Case kCases[] = {
    // Well-formed, one to four bytes, at the edges of each length.
    {{"\0", 1}, 0x00, 1, true},
    {"A", 0x41, 1, true},
    {"\x7F", 0x7F, 1, true},
    {"\xC2\x80", 0x80, 2, true},
    {"\xC3\xA9", 0xE9, 2, true},
    {"\xDF\xBF", 0x7FF, 2, true},
    {"\xE0\xA0\x80", 0x800, 3, true},
    {"\xED\x9F\xBF", 0xD7FF, 3, true},
    {"\xEE\x80\x80", 0xE000, 3, true},
    {"\xEF\xBF\xBD", 0xFFFD, 3, true},
    {"\xEF\xBF\xBF", 0xFFFF, 3, true},
    {"\xF0\x90\x80\x80", 0x10000, 4, true},
    {"\xF0\x9F\x8D\x85", 0x1F345, 4, true},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
    {"\xC3\xA9tail", 0xE9, 2, true},
    // Overlong forms: the lead byte alone is the maximal subpart.
    {"\xC0\x80", kBad, 1, false},
    {"\xC0\xAF", kBad, 1, false},
    {"\xC1\xBF", kBad, 1, false},
    {"\xE0\x80\xAF", kBad, 1, false},
    {"\xE0\x9F\xBF", kBad, 1, false},
    {"\xF0\x80\x80\xAF", kBad, 1, false},
    {"\xF0\x8F\xBF\xBF", kBad, 1, false},
    // Surrogates.
    {"\xED\xA0\x80", kBad, 1, false},
    {"\xED\xAD\xBF", kBad, 1, false},
    {"\xED\xBF\xBF", kBad, 1, false},
    // Beyond U+10FFFF, and lead bytes no sequence has.
    {"\xF4\x90\x80\x80", kBad, 1, false},
    {"\xF5\x80\x80\x80", kBad, 1, false},
    {"\xF7\xBF\xBF\xBF", kBad, 1, false},
    {"\xF8\x88\x80\x80\x80", kBad, 1, false},
    {"\xFC\x84\x80\x80\x80\x80", kBad, 1, false},
    {"\xFE", kBad, 1, false},
    {"\xFF", kBad, 1, false},
    // Truncated: the start that was there, up to the end or the first byte
    // that cannot follow.
    {"\xC3", kBad, 1, false},
    {"\xC3" "A", kBad, 1, false},
    {"\xE2\x82", kBad, 2, false},
    {"\xE2\x82" "A", kBad, 2, false},
    {"\xE2" "\xC3\xA9", kBad, 1, false},
    {"\xF0\x9F", kBad, 2, false},
    {"\xF0\x9F\x8D", kBad, 3, false},
    {"\xF0\x9F\x8D" "A", kBad, 3, false},
    {"\xF0\x9F\x8D\xF0\x9F\x8D\x85", kBad, 3, false},
    {"\xF4\x8F\xBF", kBad, 3, false},
    // Lone continuation bytes.
    {"\x80", kBad, 1, false},
    {"\xBF", kBad, 1, false},
    {"\x80\x80\x80", kBad, 1, false},
};

std::string hex(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

TEST(Utf8Decoder, ReadsOneSequence) {
    for (const Case& c : kCases) {
        const auto d = decode_utf8(c.bytes, 0);
        EXPECT_EQ(d.valid, c.valid) << hex(c.bytes);
        EXPECT_EQ(d.len, c.len) << hex(c.bytes);
        EXPECT_EQ(static_cast<std::uint32_t>(d.cp), static_cast<std::uint32_t>(c.cp)) << hex(c.bytes);
    }
}

TEST(Utf8Decoder, ReadsFromAnyPosition) {
    constexpr std::string_view s = "a\xC3\xA9\xF0\x9F\x8D\x85";
    EXPECT_EQ(decode_utf8(s, 1).len, 2u);
    EXPECT_FALSE(decode_utf8(s, 2).valid);  // inside a sequence
    EXPECT_EQ(decode_utf8(s, 3).cp, U'\U0001F345');
    EXPECT_FALSE(decode_utf8(s, 4).valid);
}

// A whole text decoded as the Encoding Standard's UTF-8 decoder does: one
// U+FFFD for each maximal subpart.
std::u32string decode_replacing(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode_utf8(s, i);
        out += d.cp;
        i += d.len;
    }
    return out;
}

TEST(Utf8Decoder, ReplacesEachMaximalSubpartOnce) {
    // The example of the Unicode Standard's chapter on conformance.
    EXPECT_EQ(decode_replacing("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"),
              U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
    EXPECT_EQ(decode_replacing("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(decode_replacing("\xF0\x9F\x8D"), U"\uFFFD");
    EXPECT_EQ(decode_replacing("\xF0\x9F\x8D\x85!"), U"\U0001F345!");
    EXPECT_EQ(decode_replacing(""), U"");
}

// The URL parser's percent-encoding follows that rule.
TEST(Utf8Decoder, PercentEncodingReplacesMaximalSubparts) {
    using webhost::url::EncodeSet;
    using webhost::url::percent_encode;
    EXPECT_EQ(percent_encode("\xE2\x82" "a", EncodeSet::Path), "%EF%BF%BDa");
    EXPECT_EQ(percent_encode("\xED\xA0\x80", EncodeSet::Path), "%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(percent_encode("\xC0\xAF", EncodeSet::Path), "%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(percent_encode("\xF0\x9F\x8D\x85", EncodeSet::Path), "%F0%9F%8D%85");
}

}  // namespace
