// The URL parsing conformance cases (urltestdata.json, percent-encoding.json),
// read in place from the web-platform-tests cases in webhost/tests/data.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/wpt_data.hpp"
#include "webhost/url.hpp"

namespace {

using webhost::url::ParsedUrl;
using json = nlohmann::json;

json load(const char* name) { return korv::testing::load_wpt(name); }

// Cases whose expectations differ from what this parser gives, by input and
// base ("" for none), each with its reason; the test asserts that they still
// differ, so that a fix shows up here. Empty: every case passes.
struct KnownFailure {
    std::string input, base, reason;
};
const std::vector<KnownFailure> kKnownUrlFailureList = {};

std::set<std::pair<std::string, std::string>> known_keys() {
    std::set<std::pair<std::string, std::string>> keys;
    for (const auto& k : kKnownUrlFailureList) keys.insert({k.input, k.base});
    return keys;
}
const std::set<std::pair<std::string, std::string>> kKnownUrlFailures = known_keys();

// Compares every component the case gives; returns the list of mismatches.
std::string compare(const json& c, const ParsedUrl& url) {
    std::string diff;
    auto check = [&](const char* key, std::string_view actual) {
        if (!c.contains(key)) return;
        const std::string expected = c[key].get<std::string>();
        if (expected != actual) {
            diff += std::string("  ") + key + ": expected \"" + expected + "\", got \"" + std::string(actual) + "\"\n";
        }
    };
    check("href", url.href());
    check("protocol", url.protocol());
    check("username", url.username());
    check("password", url.password());
    check("host", url.host());
    check("hostname", url.hostname());
    check("port", url.port());
    check("pathname", url.pathname());
    check("search", url.search());
    check("hash", url.hash());
    check("origin", url.origin());
    return diff;
}

TEST(UrlConformance, UrlTestData) {
    const json cases = load("urltestdata.json");
    std::size_t read = 0, passed = 0, known = 0;
    for (const json& c : cases) {
        if (c.is_string()) continue;  // a comment
        ++read;
        const std::string input = c["input"].get<std::string>();
        const bool has_base = c.contains("base") && !c["base"].is_null();
        const std::string base_text = has_base ? c["base"].get<std::string>() : std::string();
        const bool expect_failure = c.value("failure", false);
        SCOPED_TRACE("input \"" + input + "\" base " + (has_base ? "\"" + base_text + "\"" : "null"));

        std::string diff;
        std::optional<ParsedUrl> base;
        if (has_base) {
            auto b = webhost::url::parse(base_text);
            if (!b) {
                diff = "  base does not parse\n";
            } else {
                base = std::move(*b);
            }
        }
        if (diff.empty()) {
            auto url = webhost::url::parse(input, base ? &*base : nullptr);
            const bool can = webhost::url::can_parse(input, base ? &*base : nullptr);
            if (can != url.has_value()) diff += "  can_parse disagrees with parse\n";
            if (expect_failure) {
                if (url) diff += "  expected failure, got \"" + url->href() + "\"\n";
            } else if (!url) {
                diff += "  expected success, got " + std::string(webhost::url::error_name(url.error())) + "\n";
            } else {
                diff += compare(c, *url);
                // The serialisation is stable: parsing href again gives href.
                auto again = webhost::url::parse(url->href());
                if (!again || again->href() != url->href()) diff += "  href does not parse back to itself\n";
            }
        }
        if (kKnownUrlFailures.count({input, base_text}) != 0) {
            ++known;
            EXPECT_FALSE(diff.empty()) << "listed as a known failure but passes now";
            continue;
        }
        EXPECT_TRUE(diff.empty()) << diff;
        if (diff.empty()) ++passed;
    }
    EXPECT_GT(read, 800u) << "urltestdata.json missing or truncated";
    EXPECT_EQ(known, kKnownUrlFailures.size());
    std::printf("urltestdata: %zu cases, %zu pass, %zu known failures\n", read, passed, known);
}

// Each input goes into a query and a fragment. Only the UTF-8 column applies:
// this parser encodes queries in UTF-8 alone (the other encodings of the
// data are for documents in legacy encodings, which it has no notion of).
TEST(UrlConformance, PercentEncoding) {
    const json cases = load("percent-encoding.json");
    std::size_t read = 0;
    for (const json& c : cases) {
        if (c.is_string()) continue;
        ++read;
        const std::string input = c["input"].get<std::string>();
        const std::string expected = c["output"]["utf-8"].get<std::string>();
        SCOPED_TRACE("input \"" + input + "\"");
        auto url = webhost::url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->search(), "?" + expected);
        EXPECT_EQ(url->hash(), "#" + expected);
    }
    EXPECT_EQ(read, 7u);
}

}  // namespace
