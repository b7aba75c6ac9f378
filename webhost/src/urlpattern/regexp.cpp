// Regular expressions: the ECMAScript syntax that component patterns are
// written in ("v" flag), translated to PCRE2 and run there.
//
// PCRE2 runs in UTF mode without PCRE2_UCP: as in ECMAScript, \d, \w and \b
// then stay ASCII, while \s and "." are spelled out with ECMAScript's sets.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <map>

#include "internal.hpp"

namespace webhost::urlpattern::detail {

namespace {

// Bare class content without brackets, so it can be placed inside "[...]", "[^...]" or a flat
// class union.
constexpr std::string_view kWhiteSpaceSet =
    "\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
// Matches exactly one code point of any value. negate uses it to build complements.
constexpr std::string_view kAnyCodePoint = "[\\x{0}-\\x{10FFFF}]";
// Any code point except the four line terminators.
constexpr std::string_view kDot = "[^\\x{A}\\x{D}\\x{2028}\\x{2029}]";

// Thrown by fail and caught only in translate_regexp_impl, which turns the message into an error
// value.
struct TranslateError {
    std::string message;
};

[[noreturn]] void fail(std::string message) { throw TranslateError{std::move(message)}; }

// For example, 0x2F gives "\x{2F}". The largest output, "\x{10FFFF}", fits in the buffer.
std::string hex_escape(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(cp));
    return buf;
}

// Characters that may be identity-escaped both inside and outside classes.
bool is_syntax_char(char c) {
    return std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos;
}

// One code point matched by a class: either PCRE2 class content (a union of
// plain items) or a general expression.
struct ClassExpr {
    // When flat, body is bare class content that can be joined with other flat bodies inside one
    // "[...]". Otherwise body is a full expression matching one code point. A flat body starting
    // with "^" is a pending negation that finish_negation resolves.
    bool flat = true;
    std::string body;
};

std::string as_expression(const ClassExpr& c) {
    if (!c.flat) return c.body;
    // An empty class matches nothing, and "(?!)" always fails.
    if (c.body.empty()) return "(?!)";
    return "[" + c.body + "]";
}

// An empty flat class negates to any code point. A non-empty flat body gets the "^" marker. A
// general expression becomes a negative lookahead followed by one code point.
ClassExpr negate(const ClassExpr& c) {
    if (c.flat) {
        if (c.body.empty()) return {false, std::string(kAnyCodePoint)};
        return {true, "^" + c.body};  // marker handled by finish_class
    }
    return {false, "(?:(?!" + c.body + ")" + std::string(kAnyCodePoint) + ")"};
}

// Translates src_ left to right into out_ in one run. prescan runs first, so back references and
// named references can be checked against the whole pattern. Errors leave through fail.
class Translator {
public:
    explicit Translator(std::string_view src) : src_(src) {}

    std::string run() {
        prescan();
        // One entry per open group, true for lookarounds. When a group closes, its entry decides
        // whether a quantifier may follow, because lookarounds may not be quantified.
        std::vector<bool> assertion_groups;
        bool can_quantify = false;
        while (pos_ < src_.size()) {
            const char c = src_[pos_];
            switch (c) {
            case '\\':
                can_quantify = atom_escape();
                break;
            case '(': {
                bool assertion = false;
                if (peek(1) == '?') {
                    const char k = peek(2);
                    if (k == ':') {
                        out_ += "(?:";
                        pos_ += 3;
                    } else if (k == '=' || k == '!') {
                        out_.append(src_.substr(pos_, 3));
                        pos_ += 3;
                        assertion = true;
                    } else if (k == '<' && (peek(3) == '=' || peek(3) == '!')) {
                        out_.append(src_.substr(pos_, 4));
                        pos_ += 4;
                        assertion = true;
                    } else if (k == '<') {
                        pos_ += 3;
                        const std::string name = group_name();
                        out_ += "(?<" + names_.at(name) + ">";
                    } else {
                        // Any other "(?" form, such as inline flags, is rejected.
                        fail("unsupported group syntax '(?" + std::string(1, k) + "'");
                    }
                } else {
                    out_ += '(';
                    ++pos_;
                }
                assertion_groups.push_back(assertion);
                can_quantify = false;
                break;
            }
            // The group's result can be quantified only when that group was not a lookaround.
            case ')':
                if (assertion_groups.empty()) fail("unmatched ')'");
                can_quantify = !assertion_groups.back();
                assertion_groups.pop_back();
                out_ += ')';
                ++pos_;
                break;
            // Alternation and anchors cannot be quantified.
            case '|':
            case '^':
            case '$':
                out_ += c;
                ++pos_;
                can_quantify = false;
                break;
            case '.':
                out_ += kDot;
                ++pos_;
                can_quantify = true;
                break;
            case '*':
            case '+':
            case '?':
                if (!can_quantify) fail("nothing to repeat before '" + std::string(1, c) + "'");
                out_ += c;
                ++pos_;
                // Consumes an optional lazy "?" after the quantifier.
                lazy_marker();
                can_quantify = false;
                break;
            case '{': {
                // Parsed first, so a "{" that is not a quantifier reports "lone '{'" rather than
                // "nothing to repeat".
                if (!braced_quantifier()) fail("lone '{' (a quantifier needs digits)");
                if (!can_quantify) fail("nothing to repeat before '{'");
                lazy_marker();
                can_quantify = false;
                break;
            }
            // Unescaped "}" and "]" are not accepted as literal characters.
            case '}':
            case ']':
                fail("lone '" + std::string(1, c) + "'");
            // The class result always matches exactly one code point, so it can be quantified.
            case '[':
                out_ += as_expression(finish_negation(class_expression()));
                can_quantify = true;
                break;
            default: {
                // Copies the whole UTF-8 sequence of the code point so that multi-byte characters
                // are never split.
                const Decoded d = code_point_at(src_, pos_);
                out_.append(src_.substr(pos_, d.len));
                pos_ += d.len;
                can_quantify = true;
                break;
            }
            }
        }
        if (!assertion_groups.empty()) fail("unterminated group");
        return std::move(out_);
    }

private:
    // Returns '\0' past the end, so lookahead comparisons against syntax characters simply fail
    // there.
    char peek(std::size_t ahead) const {
        return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
    }

    // Counts capturing groups and collects group names before translating,
    // so that back references can be checked as ECMAScript does.
    void prescan() {
        // Tracks nested "[" inside classes and skips the byte after each backslash, so brackets
        // and parentheses inside classes or escapes are not counted as groups. Lookarounds and
        // "(?:" are not counted.
        int class_depth = 0;
        for (std::size_t i = 0; i < src_.size(); ++i) {
            const char c = src_[i];
            if (c == '\\') { ++i; continue; }
            if (class_depth > 0) {
                if (c == '[') ++class_depth;
                else if (c == ']') --class_depth;
                continue;
            }
            if (c == '[') { class_depth = 1; continue; }
            if (c != '(') continue;
            if (i + 1 < src_.size() && src_[i + 1] == '?') {
                if (i + 2 < src_.size() && src_[i + 2] == '<' && i + 3 < src_.size() && src_[i + 3] != '=' &&
                    src_[i + 3] != '!') {
                    ++group_count_;
                    const std::size_t end = src_.find('>', i + 3);
                    if (end == std::string_view::npos) fail("unterminated group name");
                    const std::string name(src_.substr(i + 3, end - i - 3));
                    if (!valid_group_name(name)) fail("invalid group name '" + name + "'");
                    if (names_.count(name)) fail("duplicate group name '" + name + "'");
                    // Names become "n0", "n1" and so on in order of appearance, so PCRE2 only sees
                    // ASCII names whatever code points the source names use.
                    names_.emplace(name, cat("n", std::to_string(names_.size())));
                }
                continue;
            }
            ++group_count_;
        }
    }

    static bool valid_group_name(std::string_view name) {
        if (name.empty()) return false;
        for (std::size_t i = 0; i < name.size();) {
            const Decoded d = code_point_at(name, i);
            // The first code point is checked with the rules for a name start, the rest with the
            // rules for a name continuation.
            if (!is_valid_name_code_point(d.cp, i == 0)) return false;
            i += d.len;
        }
        return true;
    }

    // At the start of a name after "(?<" or "\k<"; consumes through ">".
    std::string group_name() {
        const std::size_t end = src_.find('>', pos_);
        if (end == std::string_view::npos) fail("unterminated group name");
        std::string name(src_.substr(pos_, end - pos_));
        pos_ = end + 1;
        // Every name in a group definition was recorded by prescan, so this fails only for
        // references to names that are never defined.
        if (!names_.count(name)) fail("unknown group name '" + name + "'");
        return name;
    }

    // After the optional lazy "?", any further quantifier is an error. "a*?" is accepted; "a**"
    // and "a*?+" fail.
    void lazy_marker() {
        if (peek(0) == '?') {
            out_ += '?';
            ++pos_;
        }
        if (peek(0) == '*' || peek(0) == '+' || peek(0) == '?' || peek(0) == '{')
            fail("nothing to repeat (a quantifier follows a quantifier)");
    }

    // Accepts "{n}", "{n,}" and "{n,m}". For any other shape it returns false without consuming or
    // writing anything.
    bool braced_quantifier() {
        std::size_t i = pos_ + 1;
        auto digits = [&](std::string& into) {
            while (i < src_.size() && text::is_ascii_digit(src_[i])) into += src_[i++];
        };
        std::string lo, hi;
        digits(lo);
        if (lo.empty()) return false;
        bool comma = false;
        if (i < src_.size() && src_[i] == ',') {
            comma = true;
            ++i;
            digits(hi);
        }
        if (i >= src_.size() || src_[i] != '}') return false;
        // Compares digit strings by length and then lexicographically. "{3,12}" passes; "{12,3}"
        // fails.
        if (!hi.empty() && (lo.size() > hi.size() || (lo.size() == hi.size() && lo > hi)))
            fail("numbers out of order in a {} quantifier");
        out_ += '{';
        out_ += lo;
        if (comma) out_ += ',';
        out_ += hi;
        out_ += '}';
        pos_ = i + 1;
        return true;
    }

    // \u and \x escapes; pos_ at the letter. Returns the code point.
    char32_t unicode_escape() {
        const char kind = src_[pos_];
        if (kind == 'x') {
            // "\x" takes exactly two hex digits.
            if (!text::is_ascii_hex_digit(peek(1)) || !text::is_ascii_hex_digit(peek(2))) fail("invalid \\x escape");
            const char32_t v = text::hex_value(peek(1)) * 16 + text::hex_value(peek(2));
            pos_ += 3;
            return v;
        }
        // The braced form rejects the value as soon as it exceeds 0x10FFFF, so v cannot overflow
        // on long digit runs.
        if (peek(1) == '{') {
            std::size_t i = pos_ + 2;
            char32_t v = 0;
            std::size_t n = 0;
            while (i < src_.size() && text::is_ascii_hex_digit(src_[i])) {
                v = v * 16 + text::hex_value(src_[i]);
                if (v > 0x10FFFF) fail("\\u{...} escape out of range");
                ++i;
                ++n;
            }
            if (n == 0 || i >= src_.size() || src_[i] != '}') fail("invalid \\u{...} escape");
            pos_ = i + 1;
            if (v >= 0xD800 && v <= 0xDFFF) fail("lone surrogates are not supported");
            return v;
        }
        auto four = [&](std::size_t at, char32_t& v) {
            if (at + 4 > src_.size()) return false;
            v = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                if (!text::is_ascii_hex_digit(src_[at + k])) return false;
                v = v * 16 + text::hex_value(src_[at + k]);
            }
            return true;
        };
        char32_t v = 0;
        if (!four(pos_ + 1, v)) fail("invalid \\u escape");
        pos_ += 5;
        if (v >= 0xD800 && v <= 0xDBFF && peek(0) == '\\' && peek(1) == 'u') {
            char32_t lo = 0;
            if (four(pos_ + 2, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                pos_ += 6;
                return 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
            }
        }
        if (v >= 0xD800 && v <= 0xDFFF) fail("lone surrogates are not supported");
        return v;
    }

    // The name may contain only ASCII letters, digits, "_", "=" and "&". Key=value forms are
    // rewritten into PCRE2 syntax: General_Category keeps only the value, and Script or
    // Script_Extensions become "sc:" or "scx:". For example, "\p{Script=Greek}" becomes
    // "\p{sc:Greek}".
    std::string property_escape() {
        // pos_ at 'p' or 'P'
        const char kind = src_[pos_];
        if (peek(1) != '{') fail("invalid property escape");
        const std::size_t end = src_.find('}', pos_ + 2);
        if (end == std::string_view::npos) fail("invalid property escape");
        std::string body(src_.substr(pos_ + 2, end - pos_ - 2));
        pos_ = end + 1;
        if (body.empty()) fail("invalid property escape");
        for (char ch : body)
            if (!(text::is_ascii_alphanumeric(ch) || ch == '_' || ch == '=' || ch == '&'))
                fail("invalid property name");
        const std::size_t eq = body.find('=');
        if (eq != std::string::npos) {
            const std::string key = body.substr(0, eq);
            const std::string value = body.substr(eq + 1);
            if (key == "General_Category" || key == "gc") body = value;
            else if (key == "Script" || key == "sc") body = "sc:" + value;
            else if (key == "Script_Extensions" || key == "scx") body = "scx:" + value;
            else fail("unsupported property '" + key + "'");
        }
        return std::string("\\") + kind + "{" + body + "}";
    }

    // An escape outside a class; pos_ at the backslash. Returns whether the
    // result may be quantified.
    bool atom_escape() {
        if (pos_ + 1 >= src_.size()) fail("\\ at end of pattern");
        ++pos_;
        const char e = src_[pos_];
        switch (e) {
        case 'd': case 'D': case 'w': case 'W':
            out_ += '\\';
            out_ += e;
            ++pos_;
            return true;
        case 's':
            out_ += "[" + std::string(kWhiteSpaceSet) + "]";
            ++pos_;
            return true;
        case 'S':
            out_ += "[^" + std::string(kWhiteSpaceSet) + "]";
            ++pos_;
            return true;
        // Word-boundary assertions cannot be quantified.
        case 'b': case 'B':
            out_ += '\\';
            out_ += e;
            ++pos_;
            return false;
        case 'k': {
            if (peek(1) != '<') fail("invalid named reference");
            pos_ += 2;
            const std::string name = group_name();
            out_ += "\\k<" + names_.at(name) + ">";
            return true;
        }
        case 'p': case 'P':
            out_ += property_escape();
            return true;
        default: break;
        }
        // Reads the whole decimal number. It must not exceed the group count from prescan, and the
        // cap on n prevents overflow. The braced "\g{n}" form keeps the number delimited in the
        // PCRE2 output.
        if (e >= '1' && e <= '9') {
            std::size_t i = pos_;
            unsigned long n = 0;
            while (i < src_.size() && text::is_ascii_digit(src_[i]) && n < 100000) n = n * 10 + static_cast<unsigned long>(src_[i++] - '0');
            if (n > group_count_) fail("invalid back reference \\" + std::to_string(n));
            pos_ = i;
            out_ += "\\g{" + std::to_string(n) + "}";
            return true;
        }
        // Every other escape is resolved to its code point and emitted as "\x{...}", so the output
        // never relies on PCRE2's own meaning for that escape letter.
        out_ += hex_escape(character_escape(false));
        return true;
    }

    // A character escape (pos_ just after the backslash). In a class, "-"
    // and the class punctuators may be escaped too.
    char32_t character_escape(bool in_class) {
        const char e = src_[pos_];
        switch (e) {
        case 'f': ++pos_; return 0x0C;
        case 'n': ++pos_; return 0x0A;
        case 'r': ++pos_; return 0x0D;
        case 't': ++pos_; return 0x09;
        case 'v': ++pos_; return 0x0B;
        case 'c':
            if (!text::is_ascii_alpha(peek(1))) fail("invalid \\c escape");
            pos_ += 2;
            // The letter's value mod 32 gives the control code. Both 'J' (74) and 'j' (106) give
            // 10.
            return static_cast<char32_t>(src_[pos_ - 1] % 32);
        case '0':
            // "\0" followed by a digit is rejected, so no octal form is accepted.
            if (text::is_ascii_digit(peek(1))) fail("invalid escape \\0 followed by a digit");
            ++pos_;
            return 0;
        case 'x': case 'u':
            return unicode_escape();
        default: break;
        }
        // Identity escapes are limited to syntax characters, plus "-" and the class punctuators
        // inside a class. Any other escaped letter fails.
        if (is_syntax_char(e) || (in_class && (e == '-' || std::string_view("&!#%,:;<=>@`~").find(e) != std::string_view::npos))) {
            ++pos_;
            return static_cast<unsigned char>(e);
        }
        if (static_cast<unsigned char>(e) >= 0x80) fail("invalid escape of a non-ASCII character");
        fail("invalid escape '\\" + std::string(1, e) + "'");
    }

    // Turns the "^" marker from negate into a complete "[^...]" expression. Flat bodies built
    // elsewhere start with a backslash or are empty, so a leading "^" can only come from negate.
    ClassExpr finish_negation(ClassExpr c) {
        if (c.flat && !c.body.empty() && c.body[0] == '^') return {false, "[" + c.body + "]"};
        return c;
    }

    // A class with "v" flag syntax; pos_ at '['. The result matches one code
    // point.
    ClassExpr class_expression() {
        // The nesting limit bounds the recursion through class_operand.
        if (++depth_ > 64) fail("classes nested too deeply");
        ++pos_;
        bool negated = false;
        if (peek(0) == '^') {
            negated = true;
            ++pos_;
        }
        enum class Mode { Union, Intersection, Subtraction } mode = Mode::Union;
        std::vector<ClassExpr> operands;
        bool first_was_range = false;
        for (;;) {
            if (pos_ >= src_.size()) fail("unterminated character class");
            if (src_[pos_] == ']') {
                ++pos_;
                break;
            }
            // An operator is only recognised after the first operand. Once "&&" or "--" has been
            // used, plain operands without the operator are rejected.
            if (!operands.empty()) {
                const bool amp = peek(0) == '&' && peek(1) == '&';
                const bool sub = peek(0) == '-' && peek(1) == '-';
                if (amp || sub) {
                    const Mode m = amp ? Mode::Intersection : Mode::Subtraction;
                    // An operator may only follow a single, non-range first operand, and the two
                    // operators may not be mixed. "[ab&&c]" and "[a&&b--c]" both fail.
                    if ((mode == Mode::Union && (operands.size() > 1 || first_was_range)) ||
                        (mode != Mode::Union && mode != m))
                        fail("mixed operations in a character class");
                    mode = m;
                    pos_ += 2;
                    if (amp && peek(0) == '&') fail("invalid '&&&' in a character class");
                    // Operands after an operator may not be ranges.
                    operands.push_back(class_operand(false, nullptr));
                    continue;
                }
                if (mode != Mode::Union) fail("mixed operations in a character class");
            }
            bool was_range = false;
            operands.push_back(class_operand(true, &was_range));
            if (operands.size() == 1) first_was_range = was_range;
        }
        --depth_;
        ClassExpr result;
        // Flat members are joined inside one bracket, and general members are added as
        // alternatives. For example, "[\d\S]" becomes "(?:[\d]|[^...])".
        if (mode == Mode::Union) {
            std::string flat;
            std::vector<std::string> others;
            for (const ClassExpr& o : operands) {
                if (o.flat) flat += o.body;
                else others.push_back(o.body);
            }
            if (others.empty()) {
                result = {true, flat};
            } else {
                std::string e = "(?:";
                bool first = true;
                if (!flat.empty()) {
                    e += "[" + flat + "]";
                    first = false;
                }
                for (const std::string& o : others) {
                    if (!first) e += '|';
                    e += o;
                    first = false;
                }
                e += ')';
                result = {false, e};
            }
        } else {
            std::string e = "(?:";
            for (std::size_t i = 1; i < operands.size(); ++i)
                e += (mode == Mode::Intersection ? "(?=" : "(?!") + as_expression(operands[i]) + ")";
            e += as_expression(operands[0]) + ")";
            result = {false, e};
        }
        if (negated) result = finish_negation(negate(result));
        return result;
    }

    // One operand of a class: a nested class, a class escape, a character or
    // (when allowed) a range.
    ClassExpr class_operand(bool allow_range, bool* was_range) {
        if (pos_ >= src_.size()) fail("unterminated character class");
        const char c = src_[pos_];
        if (c == '[') return finish_negation(class_expression());
        if (c == '\\') {
            const char e = peek(1);
            switch (e) {
            case 'd': case 'D': case 'w': case 'W':
                pos_ += 2;
                return {true, std::string("\\") + e};
            case 's':
                pos_ += 2;
                return {true, std::string(kWhiteSpaceSet)};
            case 'S':
                pos_ += 2;
                // "\S" is already a negation, so it cannot be merged into a flat union and is
                // returned as a full expression.
                return {false, "[^" + std::string(kWhiteSpaceSet) + "]"};
            case 'p': case 'P':
                ++pos_;
                return {true, property_escape()};
            // Only a "\q{...}" holding exactly one character is accepted, and it becomes that code
            // point.
            case 'q': {
                if (peek(2) != '{') fail("invalid \\q escape");
                pos_ += 3;
                const std::size_t start = pos_;
                if (pos_ < src_.size() && src_[pos_] != '}' && src_[pos_] != '|') {
                    const char32_t cp = class_set_character();
                    if (peek(0) == '}') {
                        ++pos_;
                        return {true, hex_escape(cp)};
                    }
                }
                pos_ = start;
                fail("string alternatives (\\q{...}) in a class are not supported");
            }
            default: break;
            }
        }
        const char32_t lo = class_set_character();
        // A following "--" means subtraction, not a range, so "a--b" does not start a range.
        if (allow_range && peek(0) == '-' && peek(1) != '-') {
            ++pos_;
            if (pos_ >= src_.size()) fail("unterminated character class");
            // A nested class or a class escape cannot be the end of a range.
            if (src_[pos_] == '[' || (src_[pos_] == '\\' && std::string_view("dDwWsSpPq").find(peek(1)) != std::string_view::npos))
                fail("invalid character class range");
            const char32_t hi = class_set_character();
            if (hi < lo) fail("range out of order in character class");
            if (was_range) *was_range = true;
            return {true, hex_escape(lo) + "-" + hex_escape(hi)};
        }
        return {true, hex_escape(lo)};
    }

    // Reads one literal or escaped code point inside a class. "\b" means backspace here.
    char32_t class_set_character() {
        if (pos_ >= src_.size()) fail("unterminated character class");
        const char c = src_[pos_];
        if (c == '\\') {
            if (pos_ + 1 >= src_.size()) fail("\\ at end of pattern");
            ++pos_;
            if (src_[pos_] == 'b') {
                ++pos_;
                return 0x08;
            }
            return character_escape(true);
        }
        // These characters are not accepted unescaped in a class.
        if (std::string_view("()[]{}/-|").find(c) != std::string_view::npos)
            fail("'" + std::string(1, c) + "' must be escaped in a character class");
        // Doubled punctuators such as "&&" or "!!" are reserved inside a class.
        if (std::string_view("&!#$%*+,.:;<=>?@^`~").find(c) != std::string_view::npos && peek(1) == c)
            fail("reserved double punctuator in a character class");
        const Decoded d = code_point_at(src_, pos_);
        pos_ += d.len;
        return d.cp;
    }

    // A view of the caller's string, which must outlive the Translator; translate_regexp_impl
    // keeps it alive only for the call.
    std::string_view src_;
    std::size_t pos_ = 0;
    std::string out_;
    unsigned long group_count_ = 0;
    std::map<std::string, std::string> names_;
    int depth_ = 0;
};

// Created once on first use and shared by every match. The match and depth limits bound
// backtracking, so a match that exceeds them fails with an error instead of running on.
const pcre2_match_context* match_context() {
    static pcre2_match_context* ctx = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, 2'000'000);
        pcre2_set_depth_limit(c, 10'000);
        return c;
    }();
    return ctx;
}

// Per-thread match data with room for one pair. It is used by the path that needs only a yes/no
// answer, and is freed when the thread ends.
struct ThreadMatchData {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~ThreadMatchData() { pcre2_match_data_free(data); }
};

}  // namespace

// code holds the pcre2_code produced by compile_regex.
Regex::~Regex() { pcre2_code_free(static_cast<pcre2_code*>(code)); }

// Only TranslateError is turned into an error value; any other exception propagates.
Expected<std::string, std::string> translate_regexp_impl(std::string_view ecmascript) {
    try {
        return Translator(ecmascript).run();
    } catch (const TranslateError& e) {
        return unexpected(e.message);
    }
}

std::shared_ptr<const Regex> compile_regex(std::string_view ecmascript, bool ignore_case) {
    auto translated = translate_regexp_impl(ecmascript);
    if (!translated) throw_type_error("invalid regular expression /" + std::string(ecmascript) + "/: " + translated.error());
    const std::string& pattern = *translated;
    // UTF treats the pattern and subject as UTF-8. DOLLAR_ENDONLY makes "$" match only at the very
    // end. MATCH_UNSET_BACKREF lets a reference to an unset group match empty. NEVER_BACKSLASH_C
    // forbids "\C".
    std::uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (ignore_case) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                     &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(error, buf, sizeof buf);
        throw_type_error("invalid regular expression /" + std::string(ecmascript) + "/: " +
                         reinterpret_cast<const char*>(buf));
    }
    auto re = std::make_shared<Regex>();
    re->code = code;
    std::uint32_t count = 0;
    // run_regex uses the capture count to size match data for the full set of captures.
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    re->capture_count = count;
    return re;
}

// Returns 1 on a match, 0 on no match and -1 on any other failure, such as a hit limit or a failed
// allocation. Matching starts at offset 0 with no extra options.
int run_regex(const Regex& re, std::string_view subject, std::vector<std::size_t>* ovector) noexcept {
    auto* code = static_cast<const pcre2_code*>(re.code);
    if (!ovector) {
        thread_local ThreadMatchData tmd;
        if (!tmd.data) return -1;
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                                   tmd.data, const_cast<pcre2_match_context*>(match_context()));
        if (rc >= 0) return 1;
        return rc == PCRE2_ERROR_NOMATCH ? 0 : -1;
    }
    // Match data is allocated per call, sized for every capture plus the whole match.
    pcre2_match_data* md = pcre2_match_data_create(re.capture_count + 1, nullptr);
    if (!md) return -1;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md,
                               const_cast<pcre2_match_context*>(match_context()));
    int result = 0;
    if (rc >= 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        const std::uint32_t pairs = pcre2_get_ovector_count(md);
        // Start and end byte offsets, in pairs, with pair 0 for the whole match.
        ovector->assign(ov, ov + 2 * pairs);
        for (std::size_t& v : *ovector)
            if (v == PCRE2_UNSET) v = SIZE_MAX;
        result = 1;
    } else if (rc != PCRE2_ERROR_NOMATCH) {
        result = -1;
    }
    pcre2_match_data_free(md);
    return result;
}

}  // namespace webhost::urlpattern::detail

namespace webhost::urlpattern {

// Public entry for checking or inspecting a translation without compiling it.
Expected<std::string, std::string> translate_regexp(std::string_view ecmascript) {
    return detail::translate_regexp_impl(ecmascript);
}

}  // namespace webhost::urlpattern
