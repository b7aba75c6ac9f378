// Semantic versions: parsing, precedence and formatting (SemVer 2.0.0).
#include "webhost/semver.hpp"

#include <algorithm>
#include <optional>

#include "text/ascii.hpp"

namespace webhost {

namespace {

// Pre-release and build identifiers allow only ASCII letters, digits and '-'.
bool is_ident_char(char c) { return text::is_ascii_alphanumeric(c) || c == '-'; }

// Names the byte at pos for error messages: past the end gives "end of input", a tab gives "byte
// 0x09", 0xC3 gives "byte 0xc3", and 'x' gives "character 'x'".
std::string describe(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return "end of input";
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == ' ') return "space";
    if (c < 0x20 || c >= 0x7F) {
        static const char* hex = "0123456789abcdef";
        return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
    }
    return "character '" + std::string(1, text[pos]) + "'";
}

// One forward pass over the text with a single cursor, pos_. Each step returns the first error as
// a message and stops.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Grammar: major.minor.patch, an optional "-" and pre-release, an optional "+" and build
    // metadata, then the end of the text. "1.2.3-rc.1+b5" gives 1, 2, 3, pre [rc, 1] and build
    // [b5].
    Expected<SemanticVersion, std::string> run() {
        SemanticVersion v;
        if (text_.empty()) return unexpected(std::string("empty string, expected a semver version"));
        if (auto e = number(v.major, "major")) return unexpected(std::move(*e));
        if (auto e = dot("major")) return unexpected(std::move(*e));
        if (auto e = number(v.minor, "minor")) return unexpected(std::move(*e));
        if (auto e = dot("minor")) return unexpected(std::move(*e));
        if (auto e = number(v.patch, "patch")) return unexpected(std::move(*e));
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
            if (auto e = identifiers(&v.pre, nullptr, "pre-release")) return unexpected(std::move(*e));
        }
        if (pos_ < text_.size() && text_[pos_] == '+') {
            ++pos_;
            if (auto e = identifiers(nullptr, &v.build, "build metadata")) return unexpected(std::move(*e));
        }
        if (pos_ < text_.size())
            return unexpected("unexpected " + describe(text_, pos_) + " after the version");
        return v;
    }

private:
    // Needs at least one digit. The test value > (UINT64_MAX − d) / 10 guarantees value × 10 + d
    // fits: 18446744073709551615 parses, but 18446744073709551616 fails at its last digit.
    std::optional<std::string> number(std::uint64_t& out, const char* what) {
        const std::size_t start = pos_;
        if (pos_ >= text_.size() || !text::is_ascii_digit(text_[pos_])) {
            if (pos_ >= text_.size())
                return "unexpected end of input while parsing " + std::string(what) + " version number";
            return "unexpected " + describe(text_, pos_) + " while parsing " + what + " version number";
        }
        std::uint64_t value = 0;
        while (pos_ < text_.size() && text::is_ascii_digit(text_[pos_])) {
            const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
            if (value > (UINT64_MAX - d) / 10)
                return "value out of range while parsing " + std::string(what) + " version number";
            value = value * 10 + d;
            ++pos_;
        }
        // Checked after all digits are read, so "0" is accepted and "01" is rejected.
        if (pos_ - start > 1 && text_[start] == '0')
            return "invalid leading zero in " + std::string(what) + " version number";
        out = value;
        return std::nullopt;
    }

    std::optional<std::string> dot(const char* after) {
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            return std::nullopt;
        }
        if (pos_ >= text_.size())
            return "unexpected end of input after " + std::string(after) + " version number, expected '.'";
        return "unexpected " + describe(text_, pos_) + " after " + after + " version number, expected '.'";
    }

    // Exactly one of pre and build is non-null. For pre-release, all-digit identifiers become
    // uint64 values, with the same leading-zero and overflow rules. Build identifiers stay
    // strings, and leading zeros are allowed.
    std::optional<std::string> identifiers(std::vector<SemanticVersion::Identifier>* pre,
                                           std::vector<std::string>* build, const char* what) {
        for (;;) {
            const std::size_t start = pos_;
            bool numeric = true;
            while (pos_ < text_.size() && is_ident_char(text_[pos_])) {
                numeric = numeric && text::is_ascii_digit(text_[pos_]);
                ++pos_;
            }
            const std::string_view ident = text_.substr(start, pos_ - start);
            // Catches "1.2.3-" at the end of input and "1.2.3-a..b" before the second dot.
            if (ident.empty()) {
                if (pos_ >= text_.size()) return "empty identifier in " + std::string(what) + " at end of input";
                return "empty identifier in " + std::string(what) + " before " + describe(text_, pos_);
            }
            if (pre) {
                if (numeric) {
                    if (ident.size() > 1 && ident[0] == '0')
                        return "invalid leading zero in numeric " + std::string(what) + " identifier";
                    std::uint64_t value = 0;
                    for (char c : ident) {
                        const auto d = static_cast<std::uint64_t>(c - '0');
                        if (value > (UINT64_MAX - d) / 10)
                            return "value out of range in numeric " + std::string(what) + " identifier";
                        value = value * 10 + d;
                    }
                    pre->emplace_back(value);
                } else {
                    pre->emplace_back(std::string(ident));
                }
            } else {
                build->emplace_back(ident);
            }
            // After an identifier, '.' starts the next one. A '+' ends the pre-release and leaves
            // it for run to read. In build metadata, a second '+' is an error, and so is any other
            // byte.
            if (pos_ < text_.size() && text_[pos_] == '.') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] != '+' && text_[pos_] != '-')
                return "unexpected " + describe(text_, pos_) + " while parsing " + what;
            if (pos_ < text_.size() && text_[pos_] == '+' && !pre)
                return "unexpected character '+' while parsing build metadata";
            return std::nullopt;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

Expected<SemanticVersion, std::string> parse_semver(std::string_view text) { return Parser(text).run(); }

// Returns -1, 0 or 1. Build metadata takes no part in the ordering.
int compare(const SemanticVersion& a, const SemanticVersion& b) {
    auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A version without pre-release identifiers ranks above one with them.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() ? (b.pre.empty() ? 0 : 1) : -1;
    const std::size_t n = std::min(a.pre.size(), b.pre.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        // A numeric identifier ranks below an alphanumeric one. Two strings compare byte by byte
        // through std::string::compare.
        if (x.index() != y.index()) return x.index() == 0 ? -1 : 1;  // numeric ranks lower
        if (x.index() == 0) {
            if (int c = cmp(std::get<0>(x), std::get<0>(y))) return c;
        } else {
            const int c = std::get<1>(x).compare(std::get<1>(y));
            if (c != 0) return c < 0 ? -1 : 1;
        }
    }
    // When the shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha <
    // 1.0.0-alpha.1.
    return cmp(a.pre.size(), b.pre.size());
}

// Rebuilds the text parse_semver reads. Numbers print without leading zeros, and build metadata is
// kept: major 1, minor 2, patch 3, pre [rc, 1] and build [b5] give "1.2.3-rc.1+b5".
std::string SemanticVersion::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i) {
        s += i == 0 ? '-' : '.';
        if (pre[i].index() == 0) s += std::to_string(std::get<0>(pre[i]));
        else s += std::get<1>(pre[i]);
    }
    for (std::size_t i = 0; i < build.size(); ++i) {
        s += i == 0 ? '+' : '.';
        s += build[i];
    }
    return s;
}

}  // namespace webhost
