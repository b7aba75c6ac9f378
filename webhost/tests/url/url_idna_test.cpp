// Domain to ASCII as the URL parser applies it: toascii.json and
// IdnaTestV2.json, read in place.
#include <gtest/gtest.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include "../support/wpt_data.hpp"
#include "webhost/url.hpp"

namespace {

using json = nlohmann::json;

json load(const char* name) { return korv::testing::load_wpt(name); }

// Serialises s as a JSON string, so trace and failure messages show the input quoted, with control
// characters and quotes escaped.
std::string escaped(const std::string& s) { return json(s).dump(); }

// Runs one host through the parser. Returns "" when the result matches the
// expectation (output null: the URL does not parse).
std::string check_host(const std::string& input, const json& output) {
    // The host sits between a special scheme and a fixed path, so host parsing, domain to ASCII
    // included, runs just as it does for a real URL, and any part of the input that ends up in the
    // path shows as a pathname other than "/x".
    auto url = webhost::url::parse("https://" + input + "/x");
    // A parse where failure was expected is reported with its href. A failed parse here is the
    // expected result and gives "".
    if (output.is_null()) return url ? "expected failure, got \"" + url->href() + "\"" : "";
    if (!url) return "expected \"" + output.get<std::string>() + "\", got " +
                     std::string(webhost::url::error_name(url.error()));
    // From here on, a parse was expected and happened. Because the expectation is a bare host,
    // host and hostname must both equal it. Each accessor that differs adds its own fragment, so
    // one message names every mismatch.
    const std::string expected = output.get<std::string>();
    std::string diff;
    if (url->host() != expected) diff += "host \"" + std::string(url->host()) + "\" ";
    if (url->hostname() != expected) diff += "hostname \"" + std::string(url->hostname()) + "\" ";
    if (url->pathname() != "/x") diff += "pathname \"" + std::string(url->pathname()) + "\" ";
    if (url->href() != "https://" + expected + "/x") diff += "href \"" + url->href() + "\" ";
    return diff.empty() ? "" : "expected \"" + expected + "\", got " + diff;
}

// The input is compared byte for byte with a case's "input" string, so it must be the same UTF-8
// sequence as in the data file. The reason is for readers only: inputs_of drops it.
struct KnownFailure {
    const char* input;  // UTF-8
    const char* reason;
};

// Cases where ICU 72's UTS #46 data (Unicode 15.0) disagrees with the newer
// Unicode data the expectations come from. The reasons:
constexpr const char* kGeorgianCapital =
    "Georgian capital letter (U+10A0..U+10C5): disallowed in the 15.0 mapping table, mapped to its "
    "lower-case form (U+2D00..) in newer ones";
constexpr const char* kOtherCapital =
    "capital letter without a lower-case mapping in the 15.0 table (U+04C0, U+2132, U+2183): disallowed "
    "there, mapped to lower case in newer ones";
constexpr const char* kCapitalSharpS =
    "U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to \"ss\" in the 15.0 table, to U+00DF in newer ones";
constexpr const char* kIgnorable =
    "default-ignorable code point (U+115F, U+1160, U+17B4, U+180E, U+206B, U+FFA0, U+1D175): disallowed in "
    "the 15.0 table, ignored in newer ones";
constexpr const char* kCjkCompatibility =
    "CJK compatibility ideograph (U+2F868, U+2F874, U+2F91F, U+2F95F, U+2F9BF): disallowed in the 15.0 "
    "table, mapped in newer ones";
constexpr const char* kUnassigned = "code point assigned after Unicode 15.0 (U+32931, U+32B9A): unassigned for ICU 72";

// Inputs from toascii.json that must still fail. run_cases counts each listed input it meets and
// requires that count to equal the number of distinct entries. An entry that is missing from the
// data or that starts passing therefore fails the test.
const std::vector<KnownFailure> kKnownToAsciiFailures = {
    {"look\u180Eout.net", kIgnorable},
    {"look\u206Bout.net", kIgnorable},
    {"\u04C0.com", kOtherCapital},
    {"\U0002F868.com", kCjkCompatibility},
    {"\u2183.com", kOtherCapital},
    {"\u1E9E.com", kCapitalSharpS},
    {"\u1E9E.foo.com", kCapitalSharpS},
};
// The same for IdnaTestV2.json. Inputs that contain no non-ASCII byte would take the parser's
// ASCII path, but every entry here has a non-ASCII code point, so each one reaches UTS #46
// processing.
const std::vector<KnownFailure> kKnownIdnaFailures = {
    {"FA\u1E9E.de", kCapitalSharpS},
    {"FA\u1E9E.DE", kCapitalSharpS},
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", kCjkCompatibility},
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", kGeorgianCapital},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", kGeorgianCapital},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapital},
    {"\U0001E925\U000E016E.\u1844\u10AE", kGeorgianCapital},
    {"\U0001E903\U000E016E.\u1844\u10AE", kGeorgianCapital},
    {"\U0001E903.\u1844\u10AE", kGeorgianCapital},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapital},
    {"\U0001E925.\u1844\u10AE", kGeorgianCapital},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"SS\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"Ss\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"SS.\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"Ss.\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"SS\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", kGeorgianCapital},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", kGeorgianCapital},
    {"\u10BA\U000102F8.5\uD7F6\u103A", kGeorgianCapital},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", kOtherCapital},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", kOtherCapital},
    {"\u2132\u17D2.=\u0338", kOtherCapital},
    {"\u2132\u17D2.\u2260", kOtherCapital},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", kOtherCapital},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", kOtherCapital},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", kOtherCapital},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", kOtherCapital},
    {"\u3002\u3002\u10A3\u226F", kGeorgianCapital},
    {"\u3002\u3002\u10A3>\u0338", kGeorgianCapital},
    {"\u06B9\uFF0E\u1873\u115F", kIgnorable},
    {"\u06B9.\u1873\u115F", kIgnorable},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", kGeorgianCapital},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", kGeorgianCapital},
    {"\u10BA.\u03A3", kGeorgianCapital},
    {"\u10BA.\u03C2", kGeorgianCapital},
    {"\u10BA.\u03C3", kGeorgianCapital},
    {"\u10A1\u755D.<\u0338", kGeorgianCapital},
    {"\u10A1\u755D.\u226E", kGeorgianCapital},
    {"\U0001F57C\uFF0E\uFFA0", kIgnorable},
    {"\U0001F57C.\u1160", kIgnorable},
    {"\u03C2\u10C5\u3002\u075A", kGeorgianCapital},
    {"\u03A3\u10C5\u3002\u075A", kGeorgianCapital},
    {"\u03A3\u10C5.\u075A", kGeorgianCapital},
    {"\U00010A57.\u10A9\u10B5", kGeorgianCapital},
    {"\U00010A57.\u10A9\u2D15", kGeorgianCapital},
    {"\U0003293120.\u97F3.\uA8661.", kUnassigned},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0\u226ESS\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0\u226ESs\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", kGeorgianCapital},
    {"\u10B5.\u06F0<\u0338SS\u0745", kGeorgianCapital},
    {"\u10B5.\u06F0\u226ESS\u0745", kGeorgianCapital},
    {"\u10B5.\u06F0\u226ESs\u0745", kGeorgianCapital},
    {"\u10B5.\u06F0<\u0338Ss\u0745", kGeorgianCapital},
    {"\U00032B9A9\uA369\u17D3.ss", kUnassigned},
    {"\U00032B9A9\uA369\u17D3.SS", kUnassigned},
    {"\u10B6\u0366.", kGeorgianCapital},
    {"\u08BB.\u10A3\U0001E012", kGeorgianCapital},
    {"\u650C\uABED.\u1896-\u10B8", kGeorgianCapital},
    {"\U0001F0B4\u10AB.\u226E", kGeorgianCapital},
    {"\U0001F0B4\u10AB.<\u0338", kGeorgianCapital},
    {"\U0001D175\u30029\U0001E008\u4B3A1.", kIgnorable},
    {"\u17B4.\uCB87-", kIgnorable},
    {"\u17B4.\u110D\u1170\u11AE-", kIgnorable},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", kGeorgianCapital},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", kGeorgianCapital},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", kGeorgianCapital},
    {"\u10C1\u10B16\u0318.SS\u1B03", kGeorgianCapital},
    {"\u10C1\u2D116\u0318.Ss\u1B03", kGeorgianCapital},
};

// Duplicate inputs collapse in the set, so the size that run_cases compares against is the number
// of distinct listed inputs.
std::set<std::string> inputs_of(const std::vector<KnownFailure>& list) {
    std::set<std::string> out;
    for (const auto& k : list) out.insert(k.input);
    return out;
}

// Checks every case of one data file through the URL parser and, when with_setters is true,
// through the host and hostname setters as well. min_cases catches a data file that is absent or
// cut short, since too few cases would otherwise pass silently.
void run_cases(const json& cases, const std::set<std::string>& known, std::size_t min_cases, const char* label,
               bool with_setters) {
    // read counts every object case, including empty and listed ones. passed counts only unlisted,
    // non-empty cases that match fully. For example, a toascii.json that loads with 50 cases gives
    // read 50, which is below 87, so the file is reported as missing or truncated.
    std::size_t read = 0, passed = 0, known_seen = 0, not_applicable = 0;
    for (const json& c : cases) {
        // Data files mix string entries with case objects, and only the objects are checked.
        if (c.is_string()) continue;  // a comment
        const std::string input = c["input"].get<std::string>();
        ++read;
        SCOPED_TRACE(std::string(label) + " input " + escaped(input));
        if (input.empty()) {
            // Not applicable: an empty host cannot be written into a URL
            // ("https:///x" reads "x" as the host), and where bare UTS #46
            // gives "", the URL Standard's domain to ASCII rejects an empty
            // result. That rule is what is checked.
            ++not_applicable;
            EXPECT_FALSE(webhost::url::domain_to_ascii(input).has_value());
            continue;
        }
        // diff collects every mismatch for this input: parse results first, then setter results,
        // so a known failure counts as still failing if any of the paths differs.
        std::string diff = check_host(input, c["output"]);
        if (with_setters) {
            // The host and hostname setters take the host or leave "x".
            const std::string want = c["output"].is_null() ? "x" : c["output"].get<std::string>();
            for (int which = 0; which < 2; ++which) {
                // Each setter gets a fresh URL, so a value written by the host setter cannot hide
                // a failure of the hostname setter.
                auto url = webhost::url::parse("https://x/x");
                if (which == 0) url->set_host(input);
                else url->set_hostname(input);
                const std::string_view got = which == 0 ? url->host() : url->hostname();
                if (got != want) diff += std::string(which == 0 ? " host setter" : " hostname setter") +
                                         " gives \"" + std::string(got) + "\"";
            }
        }
        // A listed input must still produce a difference. Once it passes, this expectation fails
        // until the entry is removed from its list.
        if (known.count(input) != 0) {
            ++known_seen;
            EXPECT_FALSE(diff.empty()) << "listed as a known failure but passes now";
            continue;
        }
        EXPECT_TRUE(diff.empty()) << diff;
        if (diff.empty()) ++passed;
    }
    EXPECT_GE(read, min_cases) << label << " missing or truncated";
    // Equality also fails when the data has lost a listed input, which keeps the lists from
    // holding stale entries.
    EXPECT_EQ(known_seen, known.size());
    // At most one empty input per file is allowed. A second one means the data changed in a way
    // these checks do not cover.
    EXPECT_LE(not_applicable, 1u);
    std::printf("%s: %zu cases, %zu pass, %zu known failures, %zu not applicable (empty input)\n", label, read,
                passed, known_seen, not_applicable);
}

TEST(UrlIdna, ToAscii) {
    run_cases(load("toascii.json"), inputs_of(kKnownToAsciiFailures), 87, "toascii", true);
}

TEST(UrlIdna, IdnaTestV2) {
    run_cases(load("IdnaTestV2.json"), inputs_of(kKnownIdnaFailures), 2671, "IdnaTestV2", false);
}

// A long name is handed to ICU in runs of whole labels; a run ends at the
// first label separator at least this many bytes after its start.
constexpr std::size_t kRunBytes = 256;

// ICU over the whole name in one call: what the runs must add up to.
std::optional<std::string> one_call(const std::string& domain) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened once, on the first call, and reused for the rest of the run. Nontransitional
    // processing keeps deviation characters, so for example ß is encoded rather than mapped to
    // "ss". The bidi and CONTEXTJ checks make ICU apply those rules across the whole name.
    static UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    // Eight output bytes per input byte plus 64 spare. If ICU still needs more room, it reports a
    // buffer overflow, and the failure check turns that into no result.
    std::string out(domain.size() * 8 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                               static_cast<int32_t>(out.size()), &info, &status);
    // These errors are not failures, because the URL Standard's domain to ASCII runs UTS #46
    // without hyphen checks or DNS length limits. For example, "a..b" sets the empty-label bit yet
    // still yields "a..b".
    constexpr std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                      UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                      UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    // A result of length zero is rejected, as the URL Standard rejects an empty ASCII domain.
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || len <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// Labels of one kind, each followed by a dot, padded with "a." and "ab." to
// exactly `length` bytes (at least 2).
std::string filler(std::string_view label, std::size_t length) {
    std::string out;
    // One unit is a label plus its dot. Example: filler("a", 7) appends "a." twice, leaving 3
    // bytes, then "ab.", giving "a.a.ab.". For "é", whose unit is 3 bytes, filler with length 8
    // appends two units, leaving 2 bytes, then "a.".
    const std::size_t unit = label.size() + 1;
    while (length - out.size() == unit || length - out.size() >= unit + 2) out.append(label).push_back('.');
    while (length - out.size() >= 4) out += "a.";
    if (length - out.size() == 2) out += "a.";
    if (length - out.size() == 3) out += "ab.";
    return out;
}

// Byte offsets of the label separators in s.
std::vector<std::size_t> separators(std::string_view s) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Besides '.', the three-byte UTF-8 forms of the ideographic, fullwidth and halfwidth full
        // stops are matched. UTS #46 maps all of these to '.', so they end labels too. Each offset
        // is that of the separator's first byte.
        if (s[i] == '.' || s.substr(i, 3) == "\u3002" || s.substr(i, 3) == "\uFF0E" || s.substr(i, 3) == "\uFF61") {
            out.push_back(i);
        }
    }
    return out;
}

// Each conformance input inside a long name, with runs of filler labels of
// each bidi kind before and after it, and the first cut falling on each of
// the input's own separators: the result is that of one call over the name.
TEST(UrlIdna, LongNamesAgreeWithOneCall) {
    // Left to right, plain or ACE; a digit first (breaks the bidi rule once
    // any label is right to left); right to left.
    const std::vector<std::string_view> kinds = {"a", "\u00E9", "xn--9ca", "1", "\u05D0", "\u0627\u0661"};
    std::size_t names = 0, mismatches = 0;
    for (const char* file : {"toascii.json", "IdnaTestV2.json"}) {
        for (const json& c : load(file)) {
            if (c.is_string() || c["input"].get<std::string>().empty()) continue;
            const std::string input = c["input"].get<std::string>();
            for (std::string_view kind : kinds) {
                // Filler of kRunBytes + 40 bytes before or after the input is longer than one run
                // by itself, so a cut lands inside the filler and the input is checked next to a
                // run boundary.
                std::vector<std::string> built = {filler(kind, kRunBytes + 40) + input,
                                                  input + "." + filler(kind, kRunBytes + 40)};
                for (std::size_t at : separators(input)) {
                    // Filler of kRunBytes - at bytes moves the input's separator at offset at to
                    // byte kRunBytes, and the filler's own last dot falls before that byte. The
                    // input's separator is therefore where the first cut lands. Example: with at =
                    // 5, the filler is 251 bytes, its last dot is at byte 250, and the cut falls
                    // at byte 256. The at + 2 bound keeps the filler at least 2 bytes, as filler
                    // requires.
                    if (at + 2 <= kRunBytes) built.push_back(filler(kind, kRunBytes - at) + input);
                }
                for (const std::string& name : built) {
                    // An ASCII name takes the fast path, not ICU.
                    if (std::all_of(name.begin(), name.end(), [](char ch) { return (ch & 0x80) == 0; })) continue;
                    ++names;
                    const auto want = one_call(name);
                    const auto got = webhost::url::domain_to_ascii(name);
                    // Agreement means both calls fail, or both succeed with the same string.
                    const bool same = want ? (got && *got == *want) : !got;
                    // Only the first 20 mismatches are printed, but every mismatch is still
                    // counted for the final check.
                    if (!same && ++mismatches <= 20) {
                        ADD_FAILURE() << file << " input " << escaped(input) << " in " << escaped(name) << ": "
                                      << (want ? "\"" + *want + "\"" : std::string("failure")) << " expected, got "
                                      << (got ? "\"" + *got + "\"" : std::string("failure"));
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << names << " names";
    // A low count means a data file failed to load, or most built names were skipped as ASCII.
    EXPECT_GT(names, 30000u);
}

// The bidi rule across runs, and results written out.
TEST(UrlIdna, LongNamesBidiAcrossRuns) {
    auto repeat = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out.append(s);
        return out;
    };
    struct Case {
        std::string name;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        // a label with a digit first, and a right-to-left label far behind it
        {repeat("1.", 300) + "\u05D0", std::nullopt},
        {"\u05D0." + repeat("a.", 300) + "1a", std::nullopt},
        {repeat("\u05D0.", 200) + repeat("a.", 200) + "b1", repeat("xn--4db.", 200) + repeat("a.", 200) + "b1"},
        {repeat("1.", 300) + "\u00E9", repeat("1.", 300) + "xn--9ca"},
        {repeat("\u00E9.", 20000), repeat("xn--9ca.", 20000)},
        {repeat("\u00C9\u3002", 1000) + "A", repeat("xn--9ca.", 1000) + "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + "... (" + std::to_string(c.name.size()) + " bytes)");
        const auto got = webhost::url::domain_to_ascii(c.name);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.want);
        }
        // The literal expectations are also checked against a single ICU call, so a wrong
        // hand-written result shows up here.
        EXPECT_EQ(c.want, one_call(c.name));
    }
}

}  // namespace
