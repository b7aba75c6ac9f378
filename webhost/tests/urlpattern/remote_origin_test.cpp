// Remote origins of the access grants: which page URLs each of the four
// product origins admits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "webhost/remote_origin.hpp"
#include "webhost/url_pattern.hpp"

namespace {

using namespace webhost;

// Order matters: kCases names these origins by position, 1 to 4.
const char* const kOrigins[] = {
    "https://korvaleth.com",
    "https://*.korvaleth.com",
    "https://korvaleth.pages.dev",
    "http://localhost:8780",
};

struct Case {
    const char* url;
    const char* admitted_by;  // origin numbers 1-4 that match, e.g. "1" or ""
};

// The rejected cases cover a different scheme, a non-default port, look-alike hosts, a subdomain
// of the third origin, and loopback forms other than "localhost". "not a url" and "" do not parse,
// so only the string overload is checked for them.
const Case kCases[] = {
    {"https://korvaleth.com/any/path?q#f", "1"},
    {"https://korvaleth.com", "1"},
    {"https://korvaleth.com:443/", "1"},
    {"https://KORVALETH.com/", "1"},
    {"https://user:pw@korvaleth.com/", "1"},
    {"https://korvaleth.com/%F0%9F%8D%85?x=%0A#\xF0\x9F\x8D\x85", "1"},
    {"https://a.b.korvaleth.com", "2"},
    {"https://a.b.korvaleth.com/some/path?q=1#x", "2"},
    {"https://x.korvaleth.com:443/", "2"},
    {"https://korvaleth.pages.dev/p", "3"},
    {"http://localhost:8780/x", "4"},
    {"http://localhost:8780", "4"},
    // Not admitted.
    {"http://korvaleth.com", ""},
    {"https://korvaleth.com:8443", ""},
    {"https://a.korvaleth.com:8443/", ""},
    {"wss://korvaleth.com/", ""},
    {"https://evilkorvaleth.com/", ""},
    {"https://korvaleth.com.evil.example/", ""},
    {"https://x.korvaleth.pages.dev/", ""},
    {"https://localhost:8780", ""},
    {"http://localhost:8781", ""},
    {"http://localhost/", ""},
    {"http://127.0.0.1:8780", ""},
    {"http://[::1]:8780/", ""},
    {"not a url", ""},
    {"", ""},
};

// A pattern that fails to compile is reported and left out. Callers then find fewer than four and
// stop on their size check.
std::vector<RemoteOriginPattern> compile_all() {
    std::vector<RemoteOriginPattern> out;
    for (const char* text : kOrigins) {
        auto p = parse_remote_url_pattern(text);
        EXPECT_TRUE(p) << text << ": " << (p ? "" : p.error());
        if (p) out.push_back(std::move(*p));
    }
    return out;
}

TEST(RemoteOriginPattern, AdmitsExactlyItsOrigin) {
    const auto patterns = compile_all();
    ASSERT_EQ(patterns.size(), 4u);
    for (const Case& c : kCases) {
        const auto parsed = url::parse(c.url);
        for (int i = 0; i < 4; ++i) {
            // Pattern i is expected to match when the digit '1' + i appears in admitted_by. For
            // example, i = 1 looks for '2'.
            const bool expected = std::string_view(c.admitted_by).find(char('1' + i)) != std::string_view::npos;
            // The string and parsed-URL overloads must give the same answer. The parsed form is
            // only checked when the URL parses.
            EXPECT_EQ(patterns[i].matches(std::string_view(c.url)), expected) << kOrigins[i] << " vs " << c.url;
            if (parsed) {
                EXPECT_EQ(patterns[i].matches(*parsed), expected) << kOrigins[i] << " vs parsed " << c.url;
            }
        }
    }
}

TEST(RemoteOriginPattern, KeepsItsText) {
    auto p = parse_remote_url_pattern("https://*.korvaleth.com");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text(), "https://*.korvaleth.com");
    // A copy must keep both the text and the matching, even on a URL whose path, query and
    // fragment the origin pattern leaves open.
    auto copy = *p;
    EXPECT_EQ(copy.text(), p->text());
    EXPECT_TRUE(copy.matches(std::string_view("https://x.korvaleth.com/a?b#c")));
}

// A trailing slash on an origin must admit exactly the same URLs, while text() still returns the
// pattern as written.
TEST(RemoteOriginPattern, TrailingSlashMeansTheSame) {
    for (const char* text : kOrigins) {
        const std::string with_slash = std::string(text) + "/";
        auto a = parse_remote_url_pattern(text);
        auto b = parse_remote_url_pattern(with_slash);
        ASSERT_TRUE(a && b) << text;
        EXPECT_EQ(b->text(), with_slash);
        for (const Case& c : kCases) EXPECT_EQ(a->matches(std::string_view(c.url)), b->matches(std::string_view(c.url))) << with_slash << " vs " << c.url;
    }
}

TEST(RemoteOriginPattern, ExplicitPathOrQueryStillRestricts) {
    // Unlike a bare origin, a pattern with its own path keeps that path as a restriction.
    auto p = parse_remote_url_pattern("https://korvaleth.com/app/*");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->matches(std::string_view("https://korvaleth.com/app/x?q#f")));
    EXPECT_FALSE(p->matches(std::string_view("https://korvaleth.com/other")));
}

TEST(RemoteOriginPattern, ReportsPatternErrors) {
    // Every rejected pattern must come with a non-empty error message.
    for (const char* bad : {"korvaleth.com", "https://(", "https://korvaleth.com:99999", "https://bad host/",
                            "https://{a", "https://:name:name/"}) {
        auto p = parse_remote_url_pattern(bad);
        EXPECT_FALSE(p) << bad;
        if (!p) {
            EXPECT_FALSE(p.error().empty()) << bad;
        }
    }
}

TEST(RemoteOriginPattern, MatchesConcurrently) {
    const auto patterns = compile_all();
    ASSERT_EQ(patterns.size(), 4u);
    // A pattern with regular-expression groups is shared across the threads alongside the plain
    // origin patterns, so both kinds of matching run concurrently.
    auto regex_pattern = parse_remote_url_pattern("https://(a|b)(\\d+).korvaleth.com/:id(\\d+)");
    ASSERT_TRUE(regex_pattern);
    const auto u1 = url::parse("https://a.b.korvaleth.com/some/path?q=1#x");
    const auto u2 = url::parse("https://b12.korvaleth.com/42");
    ASSERT_TRUE(u1 && u2);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each make 2000 passes. u1 must match the wildcard-subdomain pattern but not
        // the exact-host one, and u2 must match the regex pattern while u1 must not. Any wrong
        // answer increments the shared atomic counter.
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (!patterns[1].matches(*u1) || patterns[0].matches(*u1)) ++wrong;
                if (!regex_pattern->matches(*u2) || regex_pattern->matches(*u1)) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
