// Domain to ASCII: UTS #46 processing through ICU, with the ASCII fast path.
//
// ICU rewrites each label in place inside one string for the whole name, so
// one call over a name of many non-ASCII labels takes time quadratic in its
// length. Long names are therefore handed to ICU in runs of whole labels, cut
// at label separators, each run bounded in length. The labels of a name are
// processed independently of each other except for the bidi rule, which is a
// property of the whole name: when any label holds a right-to-left character,
// every label must satisfy the rule. That is checked across the runs at the
// end (see bidi_error_across_runs).
#include <unicode/uidna.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "url/url_internal.hpp"

namespace webhost::url {
namespace detail {
namespace {

const UIDNA* uts46() {
    static const UIDNA* const handle = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* h = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_FAILURE(status) ? nullptr : h;
    }();
    return handle;
}

// CheckHyphens=false and VerifyDnsLength=false: these findings are not errors.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                         UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// A run handed to ICU ends at the first label separator at least this many
// bytes after its start.
constexpr std::size_t kRunBytes = 256;

// Length of the label separator (U+002E, U+3002, U+FF0E, U+FF61) starting at
// s[i], or 0. Their UTF-8 forms start with a byte that is never a trailing
// byte, so ICU decodes them as separators whatever precedes them.
std::size_t separator_at(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (b(0) == '.') return 1;
    if (i + 3 > s.size()) return 0;
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x82) return 3;
    if (b(0) == 0xEF && ((b(1) == 0xBC && b(2) == 0x8E) || (b(1) == 0xBD && b(2) == 0xA1))) return 3;
    return 0;
}

struct Run {
    std::string_view text;
    bool may_be_rtl;  // holds a code point at or above U+0590
};

// Cuts the name into runs of whole labels; the separators between runs are
// left out.
std::vector<Run> runs_of(std::string_view domain) {
    std::vector<Run> runs;
    std::size_t start = 0;
    while (start < domain.size()) {
        std::size_t end = domain.size(), next = domain.size();
        for (std::size_t i = start + kRunBytes; i < domain.size(); ++i) {
            if (const std::size_t n = separator_at(domain, i); n != 0) {
                end = i;
                next = i + n;
                break;
            }
        }
        bool rtl = false;
        for (std::size_t i = start; i < end && !rtl; ++i) rtl = static_cast<unsigned char>(domain[i]) >= 0xD6;
        runs.push_back({domain.substr(start, end - start), rtl});
        if (next == domain.size() && end < domain.size()) runs.push_back({{}, false});  // a trailing separator
        start = next;
    }
    return runs;
}

// One ICU call over a run, its output appended to out. Returns the errors
// ICU found, or UINT32_MAX when the call itself failed.
std::uint32_t to_ascii_append(const UIDNA* idna, std::string_view run, Buffer& out) {
    const std::size_t start = out.size();
    // Room for the usual growth (an ACE prefix per label, Punycode of two or
    // three bytes per code point); a name that grows more gets a second call.
    std::size_t capacity = std::min<std::size_t>(run.size() * 4 + 16, INT_MAX);
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(start + capacity);
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t len = uidna_nameToASCII_UTF8(idna, run.data(), static_cast<int32_t>(run.size()),
                                                   out.data() + start, static_cast<int32_t>(capacity), &info,
                                                   &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            capacity = static_cast<std::size_t>(len);
            continue;
        }
        if (U_FAILURE(status) || len < 0) break;
        out.resize(start + static_cast<std::size_t>(len));
        return info.errors;
    }
    out.resize(start);
    return UINT32_MAX;
}

// The errors ICU finds in a run behind a one-label prefix; the output is
// dropped.
std::uint32_t errors_behind(const UIDNA* idna, std::string_view prefix, std::string_view run) {
    Buffer scratch;
    std::string text;
    text.reserve(prefix.size() + run.size());
    text.append(prefix).append(run);
    return to_ascii_append(idna, text, scratch);
}

// The bidi rule over a name whose runs each passed it on their own. A run
// alone fails it only when it holds a right-to-left label and a label that
// breaks the rule; across runs, one run may hold the first and another the
// second. Behind the label "1" (a digit first: it breaks the rule) a run
// fails exactly when it holds a right-to-left label; behind U+05D0 (a
// right-to-left label that keeps the rule) it fails exactly when one of its
// labels breaks the rule. No code point below U+0590 maps to one of bidi
// class R, AL or AN, so only runs holding one can be right-to-left.
bool bidi_error_across_runs(const UIDNA* idna, const std::vector<Run>& runs) {
    bool rtl = false;
    for (const Run& r : runs) {
        if (r.may_be_rtl && (errors_behind(idna, "1.", r.text) & UIDNA_ERROR_BIDI) != 0) {
            rtl = true;
            break;
        }
    }
    if (!rtl) return false;
    for (const Run& r : runs) {
        if (!r.text.empty() && (errors_behind(idna, "\xD7\x90.", r.text) & UIDNA_ERROR_BIDI) != 0) return true;
    }
    return false;
}

}  // namespace

Expected<void, ParseError> domain_to_ascii_append(std::string_view domain, Buffer& out) {
    bool ascii = true;
    for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // An ASCII domain only needs lower-casing.
        if (domain.empty()) return unexpected(ParseError::IdnaError);
        const std::size_t start = out.size();
        out.resize(start + domain.size());
        for (std::size_t i = 0; i < domain.size(); ++i) out[start + i] = ascii_lower(domain[i]);
        return {};
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > INT_MAX / 4) return unexpected(ParseError::IdnaError);

    const std::size_t start = out.size();
    const auto fail = [&] {
        out.resize(start);
        return unexpected(ParseError::IdnaError);
    };
    const std::vector<Run> runs = runs_of(domain);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0) out.push_back('.');
        if (runs[i].text.empty() && i > 0) continue;  // the trailing separator's empty label
        if ((to_ascii_append(idna, runs[i].text, out) & ~kIgnoredErrors) != 0) return fail();
    }
    if (out.size() == start) return fail();
    if (runs.size() > 1 && bidi_error_across_runs(idna, runs)) return fail();
    return {};
}

}  // namespace detail

Expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
    detail::Buffer out;
    if (auto r = detail::domain_to_ascii_append(domain, out); !r) return unexpected(r.error());
    return std::string(std::string_view(out));
}

}  // namespace webhost::url
