// The argument reader: what a command gets for a key, and the texts a page
// sees when it gets nothing.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "webhost/args.hpp"

namespace {

using webhost::Payload;

TEST(DecimalText, GivesTheFewestDigitsThatReadBackWithoutAnExponent) {
    // 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so the literal becomes
    // 9007199254740992. 5e-324 has 323 zeros after the point; the largest double has 17 digits
    // plus 292 zeros, 309 in all.
    const struct {
        double value;
        std::string text;
    } cases[] = {
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {1.5, "1.5"},
        {2.0, "2"},
        {0.0, "0"},
        {-0.0, "-0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {100.0, "100"},
        {123.456, "123.456"},
        {9007199254740993.0, "9007199254740992"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webhost::decimal_text(c.value), c.text) << c.text;
        // The text reads back as the same float.
        double back = 1;
        std::from_chars(c.text.data(), c.text.data() + c.text.size(), back);
        EXPECT_EQ(back, c.value) << c.text;
        // signbit tells -0 from 0, which == treats as equal.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << c.text;
    }
}

TEST(ArgumentReader, NamesTheValueItFoundAsTheJsonGaveIt) {
    // Each message names the JSON type found and, for scalars, its value; whole numbers keep their
    // digits, while numbers with a fraction or exponent are shown in decimal_text form.
    const std::string head = "invalid args `url` for command `open_embedded`: invalid type: ";
    const struct {
        const char* json;
        std::string found;
    } cases[] = {
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        // A number with a fraction or an exponent is a float, also when whole.
        {"5.0", "floating point `5`"},
        {"1e2", "floating point `100`"},
        {"1e21", "floating point `1000000000000000000000`"},
        {"1e-7", "floating point `0.0000001`"},
        {"123456789012345680000", "floating point `123456789012345680000`"},
        {"1.5", "floating point `1.5`"},
        {"5e-324", "floating point `0." + std::string(323, '0') + "5`"},
        {"null", "null"},
        {"true", "boolean `true`"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        // 123456789012345680000 is larger than 18446744073709551615, the largest unsigned 64-bit
        // value, so it is reported as floating point although it has no fraction.
        auto r = webhost::read_string_arg(Payload::json_text(std::string("{\"url\":") + c.json + "}"),
                                          "open_embedded", "url");
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_EQ(r.error(), head + c.found + ", expected a string") << c.json;
    }
    auto r = webhost::read_f64_arg(Payload::json_text(R"({"x":"a\"\n\u0001"})"), "resize_embedded", "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "invalid args `x` for command `resize_embedded`: "
                         R"(invalid type: string "a\"\n\u{1}", expected f64)");
}

TEST(ArgumentReader, ReportsAPayloadThatCannotBeReadUnderTheKeyItReads) {
    const std::string head = "invalid args `x` for command `resize_embedded`: ";
    const struct {
        const char* name;
        Payload payload;
        std::string text;
    } cases[] = {
        {"a lone surrogate", Payload::unreadable(false, "the arguments hold a lone surrogate"),
         head + "the arguments hold a lone surrogate"},
        {"not JSON", Payload::json_text("{x"), head + "the payload is not valid JSON: "},
        {"bytes", Payload::byte_text(std::string("\x01\x02")),
         head + "command resize_embedded expected a value for key x but the IPC call used a bytes payload"},
        // A bytes payload is never read for a key, so its faults never show here.
        {"unreadable bytes", Payload::unreadable(true, "element 0 of the bytes payload is not a byte"),
         head + "command resize_embedded expected a value for key x but the IPC call used a bytes payload"},
        {"not an object", Payload::json_text("[1]"), head + "command resize_embedded missing required key x"},
    };
    for (const auto& c : cases) {
        auto r = webhost::read_f64_arg(c.payload, "resize_embedded", "x");
        ASSERT_FALSE(r.has_value()) << c.name;
        // Only the start of each message is compared, since the parser's own text after "not valid
        // JSON: " is not checked here.
        EXPECT_EQ(r.error().substr(0, c.text.size()), c.text) << c.name;
    }
    // An unreadable payload says so to every reader, and is still what it was.
    const Payload p = Payload::unreadable(true, "element 3 of the bytes payload is not a byte");
    EXPECT_TRUE(p.is_bytes());
    ASSERT_FALSE(p.bytes().has_value());
    EXPECT_EQ(p.bytes().error(), "element 3 of the bytes payload is not a byte");
}

TEST(ArgumentReader, TakesAnyNumberAsAFloat) {
    // Integers, fractions, exponents and a value beyond the 64-bit range all read as the double
    // std::stod gives for the same text.
    for (const char* json : {"10", "-3", "1.5", "1e300", "18446744073709551615"}) {
        auto r = webhost::read_f64_arg(Payload::json_text(std::string("{\"x\":") + json + "}"), "resize_embedded", "x");
        ASSERT_TRUE(r.has_value()) << json << ": " << r.error();
        EXPECT_EQ(*r, std::stod(json)) << json;
    }
}

}  // namespace
