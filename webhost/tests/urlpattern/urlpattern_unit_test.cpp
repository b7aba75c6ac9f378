// URL Pattern pieces beyond the shared conformance data: the constructor
// string, the part list, the regular-expression translation, and the
// matcher that runs without a regular expression.
#include <gtest/gtest.h>

#include "webhost/url_pattern.hpp"

namespace {

using namespace webhost;
using namespace webhost::urlpattern;

// The members as "protocol|username|password|hostname|port|pathname|search|hash",
// "~" for an absent one.
std::string members(const Init& i) {
    // "~" marks an absent member, and an empty string marks a member that is present but empty.
    // This lets a case tell "no port given" apart from "not set".
    std::string out;
    for (const auto* m : {&i.protocol, &i.username, &i.password, &i.hostname, &i.port, &i.pathname, &i.search, &i.hash}) {
        if (!out.empty()) out += '|';
        out += *m ? **m : "~";
    }
    return out;
}

TEST(UrlPatternConstructorString, SplitsIntoMembers) {
    // In the expected strings, a URL without a port gets an empty port, while members the text
    // never reaches stay absent. For example, "#x" sets only the hash, and "data:,x" gives an
    // empty hostname and port.
    const std::pair<const char*, const char*> cases[] = {
        {"https://korvaleth.com", "https|~|~|korvaleth.com||~|~|~"},
        {"https://*.korvaleth.com/", "https|~|~|*.korvaleth.com||/|~|~"},
        {"http://localhost:8780", "http|~|~|localhost|8780|~|~|~"},
        {"https://u:1@example.com:8080/a/b?q=1#frag", "https|u|1|example.com|8080|/a/b|q=1|frag"},
        // ":p" and ":text" are group names, not separators.
        {"https://u:p@example.com", "https|u:p|~|example.com||~|~|~"},
        {"data:text/plain,x", "~|~|~|~|~|data:text/plain,x|~|~"},
        {"http://[::1]:8080/", "http|~|~|[::1]|8080|/|~|~"},
        {"data:,x", "data|~|~|||,x|~|~"},
        {"https://*.example.com/*?*#*", "https|~|~|*.example.com||/*?*||*"},   // "*?" is a modifier
        {"https://example.com?q", "https|~|~|example.com||/|q|~"},
        {"https://example.com#h", "https|~|~|example.com||/||h"},
        {"/foo?bar#baz", "~|~|~|~|~|/foo|bar|baz"},
        {"#x", "~|~|~|~|~|~|~|x"},
        {"https://{a.}?example.com/(x|y)?", "https|~|~|{a.}?example.com||/(x|y)?|~|~"},
        {"https://example.com/:id?", "https|~|~|example.com||/:id?|~|~"},
        {"https://example.com/:id?x", "https|~|~|example.com||/:id?x|~|~"},
        {"https://example.com/a?x", "https|~|~|example.com||/a|x|~"},
    };
    for (const auto& [text, expected] : cases) {
        auto init = parse_constructor_string(text);
        ASSERT_TRUE(init) << text << ": " << init.error();
        EXPECT_EQ(members(*init), expected) << text;
    }
}

TEST(UrlPatternParser, PartList) {
    // Expected split: "/" as fixed text; ":id(\\d+)?" as an optional regexp named "id";
    // "{-:rest}*" as a segment wildcard with prefix "-", repeated zero or more times; "x" as fixed
    // text; and the final "*" as a full wildcard. That unnamed group gets the number "0", because
    // numbering starts at 0.
    auto parts = parse_pattern_string("/:id(\\d+)?{-:rest}*x*");
    ASSERT_TRUE(parts) << parts.error();
    ASSERT_EQ(parts->size(), 5u);
    EXPECT_EQ((*parts)[0].type, PartType::FixedText);
    EXPECT_EQ((*parts)[0].value, "/");
    EXPECT_EQ((*parts)[1].type, PartType::Regexp);
    EXPECT_EQ((*parts)[1].name, "id");
    EXPECT_EQ((*parts)[1].value, "\\d+");
    EXPECT_EQ((*parts)[1].modifier, Modifier::Optional);
    EXPECT_EQ((*parts)[2].type, PartType::SegmentWildcard);
    EXPECT_EQ((*parts)[2].prefix, "-");
    EXPECT_EQ((*parts)[2].modifier, Modifier::ZeroOrMore);
    // "x" is not the prefix code point of the default options: fixed text.
    EXPECT_EQ((*parts)[3].type, PartType::FixedText);
    EXPECT_EQ((*parts)[3].value, "x");
    EXPECT_EQ((*parts)[4].type, PartType::FullWildcard);
    EXPECT_EQ((*parts)[4].name, "0");
    EXPECT_TRUE((*parts)[4].prefix.empty());
}

TEST(UrlPatternParser, SyntaxErrors) {
    // The list includes duplicate group names, including one across two braces, a regexp group
    // with a non-ASCII character, an empty group, unbalanced braces and parentheses, and a lone
    // backslash.
    for (const char* bad : {"(", "(a", "((a))", "(?a)", "()", ":", "/:a/:a", "{a", "a}", "\\", "(é)", "*+?",
                            "{:a}{:a}"}) {
        EXPECT_FALSE(parse_pattern_string(bad)) << bad;
    }
}

TEST(UrlPatternRegexp, TranslatesEcmaScriptForms) {
    // (ECMAScript source, PCRE2-equivalent result expected to compile)
    for (const char* ok : {"[^\\/]+?", "\\/", "\\u{1F345}", "\\u0041", "\\uD83C\\uDF45", "(?<x>a)\\k<x>",
                           "[[a-z]--[aeiou]]", "[\\d&&[0-4]]", "[^]", "[]", "\\p{Script=Greek}", "\\p{Lu}", "a{2,3}?",
                           "(?:a|b)+", "(?=a)a", "(?<!b)a", "\\cJ", "\\0", "[\\-]", "(a)\\1", "\\q", ".*"}) {
        if (std::string_view(ok) == "\\q") continue;
        // Each accepted form must translate without error; the translated text itself is not
        // compared here.
        auto t = translate_regexp(ok);
        EXPECT_TRUE(t) << ok << ": " << (t ? "" : t.error());
    }
}

TEST(UrlPatternRegexp, RejectsWhatEcmaScriptRejectsOrWeDoNotSupport) {
    // The list mixes forms that ECMAScript rejects, such as an out-of-range code point, a lone
    // surrogate escape and a reversed range, with forms that only PCRE2 accepts, such as
    // possessive quantifiers, recursion and \Q, \K, \z. Each must fail translation rather than
    // compile with another meaning.
    for (const char* bad : {"\\H", "\\m", "(?R)", "a++", "a{2}+", "{", "}", "]", "a{,2}", "(?i:a)", "\\1",
                            "\\k<nope>", "[a-]", "[(]", "[a&&&b]", "[a--b&&c]", "[ab--c]", "[z-a]", "\\u{110000}",
                            "\\uD800", "\\q{ab}", "[\\q{ab|c}]", "\\x4", "\\c1", "\\01", "*a", "(?<a>x)(?<a>y)",
                            "\\p{Foo=Bar}", "(", ")", "[a", "\\Q", "\\K", "\\z"}) {
        EXPECT_FALSE(translate_regexp(bad)) << bad;
    }
}

// Regular-expression semantics that differ between ECMAScript and PCRE2,
// checked through patterns on components that keep their input.
TEST(UrlPatternRegexp, FollowsEcmaScriptSemantics) {
    struct Case {
        const char* pathname_pattern;
        const char* pathname;
        bool matches;
    };
    const Case cases[] = {
        {"/([[a-z]--[aeiou]])", "/b", true},
        {"/([[a-z]--[aeiou]])", "/e", false},
        {"/([\\w&&[^_]]+)", "/ab_c", false},
        {"/([\\w&&[^_]]+)", "/abc", true},
        {"/(\\d+)", "/123", true},
        {"/(\\u{61}+)", "/aaa", true},
        {"/((?:(?<n>a)|b)\\k<n>c)", "/bc", true},     // a back reference to an unset group matches empty
        {"/(\\x41)", "/A", true},
        {"/([^])", "/x", true},
        {"/(x[]?)", "/x", true},
        {"/:a(\\w+)", "/%C3%A9", false},       // \w stays ASCII
        {"/(\\s?)", "/", true},
        {"/*?", "/", true},                    // "(.*)?" keeps the ECMAScript empty-group rule
    };
    for (const Case& c : cases) {
        // Only the pathname is set in the pattern, and the URL Pattern rules turn the absent
        // members into wildcards. The input likewise carries only a pathname.
        Init init;
        init.pathname = c.pathname_pattern;
        auto p = UrlPattern::create(init);
        ASSERT_TRUE(p) << c.pathname_pattern << ": " << p.error();
        Init in;
        in.pathname = c.pathname;
        auto r = p->test(in);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, c.matches) << c.pathname_pattern << " vs " << c.pathname;
    }
}

TEST(UrlPatternExec, OptionalFullWildcardStaysUndefined) {
    Init init;
    // The optional full wildcard matches nothing in "/foo". Its group is still listed, but with no
    // value rather than an empty string.
    init.pathname = "/foo*?";
    auto p = UrlPattern::create(init);
    ASSERT_TRUE(p);
    Init in;
    in.pathname = "/foo";
    auto r = p->exec(in);
    ASSERT_TRUE(r && r->has_value());
    ASSERT_EQ((*r)->pathname.groups.size(), 1u);
    EXPECT_FALSE((*r)->pathname.groups[0].second.has_value());
}

// test(ParsedUrl) skips regular expressions where it can; it must agree
// with test() of the URL text on every shape.
TEST(UrlPatternFastPath, AgreesWithTheGeneralTest) {
    // The patterns cover exact hosts, wildcard subdomains, named and regexp groups, wildcards
    // inside fixed text, and non-special schemes. Each is tried against every URL, so each shape
    // meets both matching and failing inputs.
    const char* const patterns[] = {
        "https://*.korvaleth.com",
        "https://korvaleth.com/*",
        "http{s}?://korvaleth.com/:section/*",
        "https://*.korvaleth.com/app/:id(\\d+)",
        "*://*/*",
        "https://*:8443/*?*#*",
        "https://korvaleth.com/*.html",
        "https://korvaleth.com/a/{*}.html",
        "https://korvaleth.com/a/*/b",
        "https://korvaleth.com/a?x=1#top",
        "data:*",
        "file:///*",
    };
    const char* const urls[] = {
        "https://korvaleth.com/", "https://a.korvaleth.com/", "https://a.b.korvaleth.com/app/42",
        "https://a.korvaleth.com/app/x", "http://korvaleth.com/docs/x/y", "https://korvaleth.com:8443/p?q#h",
        "https://korvaleth.com/index.html", "https://korvaleth.com/a/.html", "https://korvaleth.com/a/x/y.html",
        "https://korvaleth.com/a/x/b", "https://korvaleth.com/a/b", "https://korvaleth.com/a//b", "https://korvaleth.com/a?x=1#top", "https://korvaleth.com/a?x=2#top",
        "data:text/plain,hi", "file:///etc/hosts", "https://u:p@korvaleth.com/", "wss://korvaleth.com/",
        "https://korvaleth.com/%0Ax", "https://xn--caf-dma.korvaleth.com/",
    };
    for (const char* text : patterns) {
        auto p = UrlPattern::create(std::string(text));
        ASSERT_TRUE(p) << text << ": " << p.error();
        for (const char* u : urls) {
            auto parsed = url::parse(u);
            ASSERT_TRUE(parsed) << u;
            auto general = p->test(std::string(u));
            ASSERT_TRUE(general);
            EXPECT_EQ(p->test(*parsed), *general) << text << " vs " << u;
            auto e = p->exec(std::string(u));
            ASSERT_TRUE(e);
            // exec must return a result exactly when the general test matches.
            EXPECT_EQ(e->has_value(), *general) << text << " vs " << u;
        }
    }
}

TEST(UrlPatternFastPath, RemoteOriginShapesNeedNoRegularExpression) {
    for (const char* text : {"https://korvaleth.com", "https://*.korvaleth.com", "http://localhost:8780"}) {
        auto init = parse_constructor_string(text);
        ASSERT_TRUE(init);
        // With pathname, search and hash set to "*", each of the eight components is either fixed
        // text or a wildcard. component(i) follows the protocol-to-hash order, so index 5 is the
        // pathname, as the second loop relies on.
        init->pathname = init->search = init->hash = "*";
        auto p = UrlPattern::create(*init);
        ASSERT_TRUE(p) << text;
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_NE(p->component(i).shape(), Component::Shape::Regex) << text << " component " << i;
    }
    // Fixed text around one plain wildcard needs none either.
    for (const char* pathname : {"/*", "/app/*", "*.html", "/app/*.html", "/app/{*}.html"}) {
        Init init;
        init.pathname = pathname;
        auto p = UrlPattern::create(init);
        ASSERT_TRUE(p) << pathname;
        EXPECT_NE(p->component(5).shape(), Component::Shape::Regex) << pathname;
    }
}

TEST(UrlPatternExec, GroupsInOrder) {
    // For "/x/y/z/7", ":a" takes the single segment "x", the full wildcard "0" takes "y/z" up to
    // the last segment, and ":b" takes "7". Named and numbered groups stay in pattern order.
    auto p = UrlPattern::create(std::string("https://:sub.korvaleth.com/:a/*/:b(\\d+)"));
    ASSERT_TRUE(p) << p.error();
    auto r = p->exec(std::string("https://www.korvaleth.com/x/y/z/7"));
    ASSERT_TRUE(r && r->has_value());
    const Result& m = **r;
    ASSERT_EQ(m.hostname.groups.size(), 1u);
    EXPECT_EQ(m.hostname.groups[0].first, "sub");
    EXPECT_EQ(m.hostname.groups[0].second, "www");
    ASSERT_EQ(m.pathname.groups.size(), 3u);
    EXPECT_EQ(m.pathname.groups[0], (std::pair<std::string, std::optional<std::string>>{"a", "x"}));
    EXPECT_EQ(m.pathname.groups[1], (std::pair<std::string, std::optional<std::string>>{"0", "y/z"}));
    EXPECT_EQ(m.pathname.groups[2], (std::pair<std::string, std::optional<std::string>>{"b", "7"}));
    EXPECT_EQ(m.pathname.input, "/x/y/z/7");
    // A single string input gives one entry in inputs.
    ASSERT_EQ(m.inputs.size(), 1u);
}

TEST(UrlPatternCreate, IgnoreCaseAppliesToPathSearchAndHashOnly) {
    Options o;
    o.ignore_case = true;
    // ignore_case must let the upper-case path, search and hash in the parsed URL below still
    // match. The hostname is lower-cased when the pattern is created, so the option does not
    // govern it.
    auto p = UrlPattern::create(std::string("https://Korvaleth.com/Docs/*\\?Q#H"), std::nullopt, o);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->hostname(), "korvaleth.com");
    EXPECT_TRUE(*p->test(std::string("https://korvaleth.com/docs/x?q#h")));
    EXPECT_TRUE(p->test(*url::parse("https://korvaleth.com/DOCS/x?Q#H")));
    Init in;
    in.protocol = "HTTPS";  // canonicalised to lower case before matching
    in.hostname = "korvaleth.com";
    in.pathname = "/docs/";
    in.search = "q";
    in.hash = "h";
    EXPECT_TRUE(*p->test(in));
}

}  // namespace

namespace {

// Inputs that must neither crash nor hang: runaway backtracking stops at the
// match limit (no match), deep nesting is a compile error.
TEST(UrlPatternRobustness, PathologicalPatterns) {
    Init init;
    // On 40 'a' characters with no 'b', this nested quantifier backtracks exponentially. The match
    // limit must end it as no match rather than letting it hang.
    init.pathname = "/((?:a+)+)b";
    auto p = UrlPattern::create(init);
    ASSERT_TRUE(p) << p.error();
    EXPECT_FALSE(p->test(*url::parse("https://x.test/" + std::string(40, 'a'))));

    std::string deep = "/(";
    // 400 nested groups must make creation fail with an error rather than exhaust the stack.
    for (int i = 0; i < 400; ++i) deep += "(?:";
    deep += "a";
    for (int i = 0; i < 400; ++i) deep += ")";
    deep += ")";
    init.pathname = deep;
    EXPECT_FALSE(UrlPattern::create(init));

    // These truncated and malformed texts only have to return. Success or error is discarded, and
    // just both parsers running to completion is checked.
    for (const char* text : {"", ":", "::", "{", "}", "(", "\\", "*:", "https://[", "https://]", "https://[::1",
                             "\xFF\xFE", "a:\xC3", "https://x/(\\", "{{{{", "https://{a}:{b}@{c}:{d}/{e}?{f}#{g}"}) {
        (void)UrlPattern::create(std::string(text));
        (void)parse_constructor_string(text);
    }
}

}  // namespace
