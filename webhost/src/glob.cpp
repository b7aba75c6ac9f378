// Glob patterns: "*", "?", bracket classes and backslash escapes, matched
// against a whole text. A UTF-8 sequence counts as one character.
#include "webhost/glob.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace webhost {

namespace {

// One decoded character and how many bytes of the text it takes up, so callers step by len rather
// than by one byte.
struct Utf8Char {
    char32_t cp;
    std::size_t len;
};

// The character at `pos`. Each byte of an ill-formed sequence is a character
// of its own and stands for a surrogate, a value that no well-formed sequence
// decodes to: in a class it matches only the same byte.
Utf8Char next_char(std::string_view s, std::size_t pos) noexcept {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1};  // most of a URL; "*" steps over it one by one
    const text::Utf8Decoded d = text::decode_utf8(s, pos);
    if (!d.valid) return {0xDC00u + b0, 1};
    return {d.cp, d.len};
}

struct NamedClass {
    std::string_view name;
    std::string_view ranges;  // pairs of ASCII bounds
};

// Each ranges string is read two bytes at a time as inclusive bounds: "09AZaz" gives 0–9, A–Z and
// a–z, and "\t\t  " gives just tab and just space.
constexpr NamedClass kNamedClasses[] = {
    {"alnum", "09AZaz"}, {"alpha", "AZaz"}, {"blank", "\t\t  "}, {"cntrl", "\x01\x1f\x7f\x7f"},
    {"digit", "09"},     {"graph", "!~"},   {"lower", "az"},     {"print", " ~"},
    {"punct", "!/:@[`{~"}, {"space", "\t\r  "}, {"upper", "AZ"}, {"xdigit", "09AFaf"},
};

}  // namespace

struct GlobCompiler {
    static Expected<GlobPattern, std::string> compile(std::string_view pattern) {
        GlobPattern g;
        g.source_ = std::string(pattern);
        // A pattern with none of the four special bytes compiles to no tokens and is compared for
        // equality only, so "/index.html" matches only "/index.html".
        if (pattern.find_first_of("*?[\\") == std::string_view::npos) {
            g.plain_ = true;
            return g;
        }
        using Kind = GlobPattern::Token::Kind;
        // Adjacent literal bytes are merged into one token, so "ab\*c" becomes the single literal
        // "ab*c" rather than three tokens.
        auto literal = [&](std::string_view bytes) {
            if (g.tokens_.empty() || g.tokens_.back().kind != Kind::Literal) g.tokens_.push_back({});
            g.tokens_.back().literal += bytes;
        };
        std::size_t i = 0;
        while (i < pattern.size()) {
            const char c = pattern[i];
            if (c == '*') {
                // A run of stars collapses into one AnyRun token, so "a**b" compiles the same as
                // "a*b".
                if (g.tokens_.empty() || g.tokens_.back().kind != Kind::AnyRun) {
                    GlobPattern::Token t;
                    t.kind = Kind::AnyRun;
                    g.tokens_.push_back(std::move(t));
                }
                ++i;
            } else if (c == '?') {
                GlobPattern::Token t;
                t.kind = Kind::AnyChar;
                g.tokens_.push_back(std::move(t));
                ++i;
            } else if (c == '\\') {
                if (i + 1 >= pattern.size())
                    return unexpected(std::string("dangling backslash at the end of the pattern"));
                // The escaped character is copied whole, all bytes of its UTF-8 sequence, so "\é"
                // yields a two-byte literal.
                const Utf8Char ch = next_char(pattern, i + 1);
                literal(pattern.substr(i + 1, ch.len));
                i += 1 + ch.len;
            } else if (c == '[') {
                auto cls = parse_class(pattern, i);
                if (!cls) return unexpected(std::move(cls).error());
                g.tokens_.push_back(std::move(*cls));
            } else {
                literal(pattern.substr(i, 1));
                ++i;
            }
        }
        return g;
    }

    // A bracket class starting at pattern[pos] == '['; pos ends past ']'.
    static Expected<GlobPattern::Token, std::string> parse_class(std::string_view pattern, std::size_t& pos) {
        // The offset of '[' is kept for the error texts, since pos is only updated on success.
        const std::size_t start = pos;
        auto unclosed = [&] {
            return unexpected("unclosed character class: '[' at offset " + std::to_string(start) +
                              " has no matching ']'");
        };
        GlobPattern::Token t;
        t.kind = GlobPattern::Token::Kind::Class;
        std::size_t i = pos + 1;
        if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
            t.negated = true;
            ++i;
        }
        // A ']' that comes first, right after '[' or the negation mark, is a member, not the end:
        // "[]a]" matches ']' or 'a'.
        bool first = true;
        for (;;) {
            if (i >= pattern.size()) return unclosed();
            if (pattern[i] == ']' && !first) {
                ++i;
                break;
            }
            first = false;
            // "[:" with no later ":]" is not a named class; it falls through and '[' becomes an
            // ordinary member.
            if (pattern.compare(i, 2, "[:") == 0) {
                const std::size_t end = pattern.find(":]", i + 2);
                if (end != std::string_view::npos) {
                    const std::string_view name = pattern.substr(i + 2, end - i - 2);
                    const auto it = std::find_if(std::begin(kNamedClasses), std::end(kNamedClasses),
                                                 [&](const NamedClass& n) { return n.name == name; });
                    if (it == std::end(kNamedClasses))
                        return unexpected("unknown character class name '[:" + std::string(name) + ":]'");
                    // Named classes add their ASCII pairs as ranges, so "[[:digit:]x]" holds
                    // '0'..'9' and 'x'.
                    for (std::size_t k = 0; k + 1 < it->ranges.size(); k += 2)
                        t.ranges.emplace_back(static_cast<unsigned char>(it->ranges[k]),
                                              static_cast<unsigned char>(it->ranges[k + 1]));
                    i = end + 2;
                    continue;
                }
            }
            char32_t lo = 0;
            if (!class_char(pattern, i, lo)) return unclosed();
            char32_t hi = lo;
            // A '-' right before ']' is a literal member: in "[a-]" lo is 'a', the range test
            // fails, and the next pass adds '-' on its own.
            if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
                ++i;
                if (!class_char(pattern, i, hi)) return unclosed();
                // Bounds compare as code points, so "[z-a]" is rejected while "[a-z]" is not.
                if (hi < lo)
                    return unexpected("invalid range in character class at offset " + std::to_string(start) +
                                      ": the end sorts before the start");
            }
            t.ranges.emplace_back(lo, hi);
        }
        pos = i;
        return t;
    }

    // Scans the ranges in order and stops at the first hit; a negated class flips the result, so
    // "[!a-c]" matches 'd' but not 'b'.
    static bool class_matches(const GlobPattern::Token& t, char32_t cp) noexcept {
        bool in = false;
        for (const auto& [lo, hi] : t.ranges) {
            if (cp >= lo && cp <= hi) {
                in = true;
                break;
            }
        }
        return in != t.negated;
    }

    // Reads one member character, skipping a leading backslash; returns false only when the
    // pattern ends first, which callers report as an unclosed class.
    static bool class_char(std::string_view pattern, std::size_t& i, char32_t& out) {
        if (i >= pattern.size()) return false;
        if (pattern[i] == '\\') {
            if (i + 1 >= pattern.size()) return false;
            ++i;
        }
        const Utf8Char ch = next_char(pattern, i);
        out = ch.cp;
        i += ch.len;
        return true;
    }
};

bool GlobPattern::matches(std::string_view text) const noexcept {
    if (plain_) return text == source_;
    using Kind = Token::Kind;
    // Greedy matching that backtracks to the most recent "*": every other
    // token has a fixed extent, so this finds a match when there is one.
    const std::size_t n = tokens_.size();
    std::size_t ti = 0, pi = 0;
    // star_pi equal to SIZE_MAX means no star has been passed yet, so any mismatch fails outright.
    std::size_t star_pi = SIZE_MAX, star_ti = 0;
    // The loop ends only when both the text and the tokens are used up; a trailing "*" consumes no
    // text and lets that happen.
    while (ti < text.size() || pi < n) {
        if (pi < n) {
            const Token& tok = tokens_[pi];
            bool advanced = false;
            switch (tok.kind) {
            // A star first matches nothing, recording where to resume if a later token fails.
            case Kind::AnyRun:
                star_pi = pi;
                star_ti = ti;
                ++pi;
                continue;
            case Kind::Literal:
                // Literals compare raw bytes, so an ill-formed sequence in the text matches only
                // the same bytes in the pattern.
                if (text.substr(ti).starts_with(tok.literal)) {
                    ti += tok.literal.size();
                    advanced = true;
                }
                break;
            case Kind::AnyChar:
                if (ti < text.size()) {
                    // "?" consumes one UTF-8 sequence, or one byte of an ill-formed one.
                    ti += next_char(text, ti).len;
                    advanced = true;
                }
                break;
            case Kind::Class:
                if (ti < text.size()) {
                    const Utf8Char ch = next_char(text, ti);
                    if (GlobCompiler::class_matches(tok, ch.cp)) {
                        ti += ch.len;
                        advanced = true;
                    }
                }
                break;
            }
            if (advanced) {
                ++pi;
                continue;
            }
        }
        // On a mismatch the last star takes one more character and matching restarts just after
        // it. For "*.js" on "a.js": ".js" fails at offset 0, the star takes "a", ti becomes 1,
        // ".js" matches up to 4 and the result is true. Fails when there is no star or it already
        // holds the rest of the text.
        if (star_pi == SIZE_MAX || star_ti >= text.size()) return false;
        star_ti += next_char(text, star_ti).len;
        ti = star_ti;
        pi = star_pi + 1;
    }
    return true;
}

Expected<GlobPattern, std::string> parse_glob(std::string_view pattern) { return GlobCompiler::compile(pattern); }

}  // namespace webhost
