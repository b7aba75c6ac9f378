// Command payloads as pages send them: JSON text read on first use with a
// bound on nesting, and raw bytes as text of the code points 0 to 255.
#include <gtest/gtest.h>

#include <thread>

#include "webhost/command.hpp"

namespace {

using webhost::Payload;

// Builds depth copies of open, then inner, then depth copies of close; with close empty the
// nesting never closes, as in one case below.
std::string nested(std::size_t depth, const std::string& open, const std::string& close, const std::string& inner) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(Payload, JsonTextIsReadWithABoundOnNesting) {
    // Texts nested exactly 512 levels read, while anything deeper fails with this one message,
    // even when the text never closes and so is not valid JSON anyway.
    const std::string too_deep = "the payload is nested deeper than 512 levels";
    const struct {
        const char* name;
        std::string text;
        const char* error;  // null: it reads
    } cases[] = {
        {"512 arrays", nested(512, "[", "]", ""), nullptr},
        {"513 arrays", nested(513, "[", "]", ""), too_deep.c_str()},
        {"10^6 arrays", nested(1000000, "[", "]", ""), too_deep.c_str()},
        {"10^6 arrays, unclosed", nested(1000000, "[", "", ""), too_deep.c_str()},
        {"512 objects", nested(512, "{\"a\":", "}", "1"), nullptr},
        {"10^5 objects", nested(100000, "{\"a\":", "}", "1"), too_deep.c_str()},
        {"mixed, 10^5 deep", nested(50000, "[{\"k\":", "}]", "null"), too_deep.c_str()},
    };
    for (const auto& c : cases) {
        auto p = Payload::json_text(c.text);
        auto v = p.json();
        if (!c.error) {
            EXPECT_TRUE(v.has_value()) << c.name << ": " << v.error();
        } else {
            ASSERT_FALSE(v.has_value()) << c.name;
            EXPECT_EQ(v.error(), c.error) << c.name;
        }
    }
}

TEST(Payload, TextThatIsNotJsonSaysWhy) {
    // Covers broken syntax, empty input, trailing text after a value, a lone surrogate escape and
    // a raw 0xFF byte that is not UTF-8.
    for (const char* text : {"{not json", "", "{\"a\":1} x", "\"\\ud800\"", "\"\xff\""}) {
        auto v = Payload::json_text(text).json();
        ASSERT_FALSE(v.has_value()) << text;
        // The error must start with the fixed prefix and must not carry the JSON library's own
        // exception tag.
        EXPECT_EQ(v.error().rfind("the payload is not valid JSON: ", 0), 0u) << v.error();
        EXPECT_EQ(v.error().find("[json.exception"), std::string::npos) << v.error();
    }
}

TEST(Payload, ByteTextGivesEveryByteExactlyAndRefusesWhatIsNoByte) {
    std::string text;
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<std::uint8_t>(b));
        if (b < 0x80) {
            text += static_cast<char>(b);
        } else {
            // Bytes 128 to 255 are written as two-byte UTF-8; e.g. 233 gives 0xC0|(233>>6) = 0xC3,
            // then 0x80|(233&0x3F) = 0xA9.
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    auto p = Payload::byte_text(text);
    ASSERT_TRUE(p.is_bytes());
    auto bytes = p.bytes();
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(**bytes, all);

    // element counts code points, not bytes: in "ab\xC4\xAC" the bad one is index 2, and in
    // "x\xC3\x28" the cut sequence after x is index 1.
    const struct {
        std::string text;
        std::size_t element;
    } bad[] = {
        {"ab\xC4\xAC", 2},              // U+012C: 300 is no byte
        {"\xE2\x82\xAC", 0},            // U+20AC
        {"a\xF0\x9F\x98\x80", 1},       // U+1F600
        {"\xC3", 0},                    // cut short
        {"\xC1\x81", 0},                // an overlong form
        {std::string("x\xC3\x28", 3), 1},
    };
    for (const auto& b : bad) {
        auto r = Payload::byte_text(b.text).bytes();
        ASSERT_FALSE(r.has_value()) << b.text;
        EXPECT_EQ(r.error(), "element " + std::to_string(b.element) + " of the bytes payload is not a byte");
    }
}

// Eight threads read the original and a copy at once; equal addresses show that copies share one
// parsed value.
TEST(Payload, IsReadOnceWhicheverThreadsAsk) {
    auto p = Payload::json_text(R"({"a": [1, 2, 3]})");
    const Payload copy = p;
    std::vector<const nlohmann::json*> seen(8);
    std::vector<std::thread> threads;
    // Odd-numbered threads read the copy and even ones the original, each storing the address of
    // the value it got.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = *(i % 2 ? copy : p).json(); });
    for (auto& t : threads) t.join();
    for (auto* v : seen) {
        EXPECT_EQ(v, seen[0]);
        EXPECT_EQ((*v)["a"][2], 3);
    }
}

}  // namespace
