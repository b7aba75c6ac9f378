// Semantic versions: the valid and invalid examples and the precedence
// order of SemVer 2.0.0.
#include <gtest/gtest.h>

#include "webhost/semver.hpp"

namespace {

using webhost::compare;
using webhost::parse_semver;
using webhost::SemanticVersion;

TEST(Semver, ParsesTheProductVersion) {
    // With empty pre and build lists, to_string gives back only the three core numbers.
    auto v = parse_semver("0.4.9");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->major, 0u);
    EXPECT_EQ(v->minor, 4u);
    EXPECT_EQ(v->patch, 9u);
    EXPECT_TRUE(v->pre.empty());
    EXPECT_TRUE(v->build.empty());
    EXPECT_EQ(v->to_string(), "0.4.9");
}

TEST(Semver, ValidVersionsRoundTrip) {
    const char* const valid[] = {
        "0.0.4", "1.2.3", "10.20.30", "1.1.2-prerelease+meta", "1.1.2+meta", "1.1.2+meta-valid",
        "1.0.0-alpha", "1.0.0-beta", "1.0.0-alpha.beta", "1.0.0-alpha.beta.1", "1.0.0-alpha.1",
        "1.0.0-alpha0.valid", "1.0.0-alpha.0valid", "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
        "1.0.0-rc.1+build.1", "2.0.0-rc.1+build.123", "1.2.3-beta", "10.2.3-DEV-SNAPSHOT", "1.2.3-SNAPSHOT-123",
        "1.0.0", "2.0.0", "1.1.7", "2.0.0+build.1848", "2.0.1-alpha.1227", "1.0.0-alpha+beta",
        "1.2.3----RC-SNAPSHOT.12.9.1--.12+788", "1.2.3----R-S.12.9.1--.12+meta", "1.2.3----RC-SNAPSHOT.12.9.1--.12",
        "1.0.0+0.build.1-rc.10000aaa-kk-0.1", "1.0.0-0A.is.legal", "1.0.0+001", "1.0.0-0",
        "18446744073709551615.18446744073709551615.18446744073709551615",
    };
    // Round-tripping shows every part is kept verbatim: build identifiers with leading zeros such
    // as 001, runs of hyphens, and 18446744073709551615, the largest 64-bit value, in each core
    // part.
    for (const char* text : valid) {
        auto v = parse_semver(text);
        ASSERT_TRUE(v) << text << ": " << v.error();
        EXPECT_EQ(v->to_string(), text);
    }
}

TEST(Semver, SplitsIdentifiers) {
    // Pre-release identifiers split on dots into numbers or text: 1 is all digits and becomes a
    // number, while 0a holds a letter and stays text; build identifiers stay text, so 001 keeps
    // its zeros.
    auto v = parse_semver("1.0.0-alpha.1.0a+build.001.x-y");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->pre.size(), 3u);
    EXPECT_EQ(std::get<std::string>(v->pre[0]), "alpha");
    EXPECT_EQ(std::get<std::uint64_t>(v->pre[1]), 1u);
    EXPECT_EQ(std::get<std::string>(v->pre[2]), "0a");
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "001", "x-y"}));
}

TEST(Semver, InvalidVersionsAreRejected) {
    // Besides the SemVer examples, these include 18446744073709551616, one past the 64-bit
    // maximum, in the core and in a numeric pre-release identifier, which must fail and not wrap
    // around.
    const char* const invalid[] = {
        "1", "1.2", "1.2.3-0123", "1.2.3-0123.0123", "1.1.2+.123", "+invalid", "-invalid", "-invalid+invalid",
        "-invalid.01", "alpha", "alpha.beta", "alpha.beta.1", "alpha.1", "alpha+beta", "alpha_beta", "alpha.",
        "alpha..", "beta", "1.0.0-alpha_beta", "-alpha.", "1.0.0-alpha..", "1.0.0-alpha..1", "1.0.0-alpha...1",
        "01.1.1", "1.01.1", "1.1.01", "1.2.3.DEV", "1.2-SNAPSHOT", "1.2.31.2.3----RC-SNAPSHOT.12.09.1--..12+788",
        "1.2-RC-SNAPSHOT", "-1.0.3-gamma+b7718", "+justmeta", "9.8.7+meta+meta", "9.8.7-whatever+meta+meta",
        "99999999999999999999999.999999999999999999.99999999999999999----RC-SNAPSHOT.12.09.1--------------------------------..12",
        // Beyond the examples: prefixes, blanks, empty parts, range.
        "", "v1.2.3", "V1.2.3", "=1.2.3", " 1.2.3", "1.2.3 ", "1 .2.3", "1.2.3-", "1.2.3+", "1.2.3-a+", "1.2.3-a.",
        "1.2.3+a.", "1.2.3-+a", "1.2.x", "1.2.3-é", "1..3", "1.2.3\n", "18446744073709551616.0.0",
        "0.0.0-18446744073709551616", "99999999999999999999999.999999999999999999.99999999999999999",
    };
    for (const char* text : invalid) {
        auto v = parse_semver(text);
        // A wrong parse prints what was read; the error text is checked only when parsing failed.
        EXPECT_FALSE(v) << "'" << text << "' parsed as " << (v ? v->to_string() : "");
        if (!v) {
            EXPECT_FALSE(v.error().empty()) << text;
        }
    }
}

TEST(Semver, ErrorTextsNameTheProblem) {
    // Each message must contain the given text; "1.2" fails after the minor number, while "1.2."
    // fails inside the patch number.
    const std::pair<const char*, const char*> cases[] = {
        {"1.x.3", "unexpected character 'x' while parsing minor version number"},
        {"x.1.3", "unexpected character 'x' while parsing major version number"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.2.3-01", "invalid leading zero in numeric pre-release identifier"},
        {"1.2.3-a..b", "empty identifier in pre-release"},
        {"1.2.3+a+b", "unexpected character '+' while parsing build metadata"},
        {"1.2.3 ", "unexpected space after the version"},
        {"1.2", "unexpected end of input after minor version number"},
        {"18446744073709551616.0.0", "value out of range while parsing major version number"},
        {"", "empty string"},
    };
    for (const auto& [text, message] : cases) {
        auto v = parse_semver(text);
        ASSERT_FALSE(v) << text;
        EXPECT_NE(v.error().find(message), std::string::npos) << "'" << text << "': " << v.error();
    }
}

// The list walks the precedence rules: 1.0.0-2 before 1.0.0-10 because numeric identifiers compare
// as numbers, 1.0.0-10 before 1.0.0-A because numbers sort before text, A before a by ASCII order,
// alpha before alpha.1 because a longer list wins when the shared part is equal, and any
// pre-release before its release.
TEST(Semver, PrecedenceOrder) {
    // Each version sorts strictly before the next.
    const char* const ordered[] = {
        "0.0.0-0", "0.0.0", "0.9.99", "1.0.0-0", "1.0.0-1", "1.0.0-2", "1.0.0-10", "1.0.0-A", "1.0.0-a",
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1", "1.0.0", "2.0.0", "2.1.0", "2.1.1", "10.0.0", "18446744073709551615.0.0",
    };
    // Every pair is compared in both directions, plus each version with itself.
    const std::size_t n = std::size(ordered);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            auto a = parse_semver(ordered[i]);
            auto b = parse_semver(ordered[j]);
            ASSERT_TRUE(a && b);
            // compare must return exactly -1, 0 or 1, not just any negative or positive value.
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(compare(*a, *b), expected) << ordered[i] << " vs " << ordered[j];
        }
    }
}

TEST(Semver, BuildMetadataDoesNotAffectPrecedence) {
    // In each pair the build metadata differs or is missing on one side, yet the two must compare
    // equal.
    const std::pair<const char*, const char*> equal[] = {
        {"1.0.0+a", "1.0.0+b"}, {"1.0.0-alpha+001", "1.0.0-alpha"}, {"1.0.0+20130313144700", "1.0.0"},
    };
    for (const auto& [x, y] : equal) {
        auto a = parse_semver(x);
        auto b = parse_semver(y);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(compare(*a, *b), 0) << x << " vs " << y;
    }
}

}  // namespace
