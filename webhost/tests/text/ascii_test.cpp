// The ASCII classes against the C library's in the "C" locale, for every byte.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "text/ascii.hpp"

namespace {

namespace text = webhost::text;

TEST(Ascii, ClassesAgreeWithTheCLocaleForEveryByte) {
    for (int i = 0; i < 256; ++i) {
        const auto c = static_cast<unsigned char>(i);
        const bool ascii = c < 0x80;
        EXPECT_EQ(text::is_ascii_alpha(c), ascii && std::isalpha(c) != 0) << i;
        EXPECT_EQ(text::is_ascii_upper(c), ascii && std::isupper(c) != 0) << i;
        EXPECT_EQ(text::is_ascii_lower(c), ascii && std::islower(c) != 0) << i;
        EXPECT_EQ(text::is_ascii_digit(c), ascii && std::isdigit(c) != 0) << i;
        EXPECT_EQ(text::is_ascii_hex_digit(c), ascii && std::isxdigit(c) != 0) << i;
        EXPECT_EQ(text::is_ascii_alphanumeric(c), ascii && std::isalnum(c) != 0) << i;
        const char ch = static_cast<char>(c);
        EXPECT_EQ(text::ascii_lower(ch), ascii ? static_cast<char>(std::tolower(c)) : ch) << i;
        if (text::is_ascii_hex_digit(c)) {
            EXPECT_EQ(text::hex_value(c), std::stoi(std::string(1, ch), nullptr, 16)) << i;
        }
    }
}

}  // namespace
