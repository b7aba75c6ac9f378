// Glob patterns: shell syntax over a whole text, as window labels and the
// link opener's URL scopes use them.
#include <gtest/gtest.h>

#include "webhost/glob.hpp"

namespace {

using webhost::parse_glob;

struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
};

const MatchCase kMatchCases[] = {
    // Plain text: whole-text, case-sensitive comparison.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "main ", false},
    {"main", "mai", false},
    {"main", "mainwindow", false},
    {"", "", true},
    {"", "x", false},
    // "*" matches any run, "/" included.
    {"*", "", true},
    {"*", "anything/at/all", true},
    {"https://*", "https://korvaleth.com/a/b?c#d", true},
    {"https://*", "http://korvaleth.com", false},
    {"https://*", "https://", true},
    {"mailto:*", "mailto:someone@example.com", true},
    {"mailto:*", "MAILTO:someone@example.com", false},
    {"tel:*", "tel:+49301234", true},
    {"tel:*", "xtel:1", false},
    {"http://*", "https://x", false},
    {"a*b*c", "abc", true},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "aXbYcZ", false},
    {"a*b*c", "abcbc", true},
    {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"**", "x", true},
    // "?" is one character; a UTF-8 sequence counts as one.
    {"?", "a", true},
    {"?", "", false},
    {"?", "ab", false},
    {"?", "\xC3\xA9", true},              // é
    {"??", "\xC3\xA9", false},
    {"?", "\xF0\x9F\x8D\x85", true},      // U+1F345
    {"a?c", "a/c", true},
    {"*?", "", false},
    {"*\xC3\xA9", "caf\xC3\xA9", true},
    // Classes.
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[a-c]x", "bx", true},
    {"[!a-c]x", "dx", true},
    {"[!a-c]x", "bx", false},
    {"[^a-c]", "b", false},
    {"[^a-c]", "z", true},
    {"[]]", "]", true},
    {"[]a]", "a", true},
    {"[!]]", "]", false},
    {"[!]]", "x", true},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[\\]]", "]", true},
    {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},   // à-ÿ holds é
    {"[!\xC3\xA9]", "\xC3\xA9", false},
    {"[!\xC3\xA9]", "e", true},
    {"[[:digit:]]x", "7x", true},
    {"[[:alpha:][:digit:]]", "_", false},
    {"[*?]", "*", true},
    {"[*?]", "a", false},
    // Backslash escapes make the special characters literal.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"a\\?", "a?", true},
    {"a\\?", "ab", false},
    {"\\[x]", "[x]", true},
    {"\\\\", "\\", true},
};

TEST(Glob, MatchTable) {
    for (const MatchCase& c : kMatchCases) {
        auto g = parse_glob(c.pattern);
        ASSERT_TRUE(g) << c.pattern << ": " << g.error();
        EXPECT_EQ(g->matches(c.text), c.matches) << "pattern '" << c.pattern << "' text '" << c.text << "'";
        EXPECT_EQ(g->source(), c.pattern);
    }
}

TEST(Glob, SyntaxErrors) {
    struct ErrorCase {
        const char* pattern;
        const char* mentions;
    };
    const ErrorCase cases[] = {
        {"[abc", "unclosed"},
        {"ab[", "unclosed"},
        {"[]", "unclosed"},    // "]" first is literal, so the class never closes
        {"[!]", "unclosed"},
        {"x[\\]", "unclosed"},
        {"[z-a]", "range"},
        {"[[:nope:]]", "nope"},
        {"abc\\", "backslash"},
    };
    for (const ErrorCase& c : cases) {
        auto g = parse_glob(c.pattern);
        ASSERT_FALSE(g) << c.pattern;
        EXPECT_NE(g.error().find(c.mentions), std::string::npos) << c.pattern << ": " << g.error();
    }
}

TEST(Glob, WindowLabelPattern) {
    auto g = webhost::parse_window_glob("main");
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->matches("main"));
    for (const char* other : {"MAIN", "korv-reader", "main2", "", "mai"}) EXPECT_FALSE(g->matches(other)) << other;
}

TEST(Glob, InvalidUtf8IsMatchedBytewise) {
    auto g = parse_glob("a?b");
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->matches("a\xFF" "b"));
    EXPECT_FALSE(g->matches("a\xC3" "b" "b"));  // a truncated sequence is one byte per character
    auto star = parse_glob("*\xC3\xA9");
    ASSERT_TRUE(star);
    EXPECT_FALSE(star->matches("\xC3"));
    // An overlong form or an encoded surrogate is ill-formed too: one
    // character per byte, and never the character it would spell.
    auto slash = parse_glob("a[/]b");
    ASSERT_TRUE(slash);
    EXPECT_FALSE(slash->matches("a\xC0\xAF" "b"));
    auto two = parse_glob("a??b");
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->matches("a\xC0\xAF" "b"));
    EXPECT_FALSE(g->matches("a\xED\xA0\x80" "b"));
}

}  // namespace
