// The pattern parser, and regular-expression and pattern-string generation.
#include "internal.hpp"

namespace webhost::urlpattern::detail {

namespace {

// Regexp that a "*" wildcard stands for. add_part also compares explicit regexp tokens against it,
// so a group written as "(.*)" becomes a FullWildcard part with an empty value rather than a
// Regexp part.
constexpr std::string_view kFullWildcardRegexp = ".*";

// Builds a lazy run of one or more characters other than the delimiter. For example, delimiter "/"
// is escaped to "\/", giving "[^\/]+?". add_part and generate_regexp both call this, so their
// results compare equal.
std::string segment_wildcard_regexp(const PatternOptions& options) {
    std::string r = "[^";
    r += escape_regexp_string(options.delimiter);
    r += "]+?";
    return r;
}

// None maps to the empty string, so callers can append the result unconditionally.
std::string_view modifier_string(Modifier m) {
    switch (m) {
    case Modifier::ZeroOrMore: return "*";
    case Modifier::Optional: return "?";
    case Modifier::OneOrMore: return "+";
    case Modifier::None: break;
    }
    return "";
}

// Walks the token list once. Literal text builds up in pending_ and is flushed as a single
// FixedText part just before each group part, so parts keep source order. run moves parts_ out, so
// each parser is used for one run.
class PatternParser {
public:
    PatternParser(std::string_view input, const PatternOptions& options, EncodingCallback encode)
        : tokens_(tokenize(input, TokenizePolicy::Strict)),
          options_(options),
          encode_(encode),
          segment_wildcard_(segment_wildcard_regexp(options)) {}

    // Each pass tries three shapes in order: an optional Char followed by a name, regexp or "*" (a
    // group); then a lone Char or EscapedChar (literal text); then "{...}" (a braced part). Any
    // other token must be End. For example, with options prefix "/", the pattern "/:id" yields a
    // Char "/" and a Name "id", and "/" becomes that part's prefix.
    std::vector<Part> run() {
        while (index_ < tokens_.size()) {
            const Token* char_token = try_consume(TokenType::Char);
            const Token* name_token = try_consume(TokenType::Name);
            const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token || regexp_or_wildcard) {
                std::string_view prefix;
                if (char_token) prefix = char_token->value;
                // A Char before a group is kept as the group's prefix only when it equals
                // options_.prefix. With prefix "/", the pattern "a:x" instead sends "a" to pending
                // literal text.
                if (!prefix.empty() && prefix != options_.prefix) {
                    pending_ += prefix;
                    prefix = {};
                }
                maybe_add_part_from_pending();
                const Token* modifier = try_consume_modifier();
                add_part(prefix, name_token, regexp_or_wildcard, {}, modifier);
                continue;
            }
            // A Char consumed above that is not followed by a group is plain literal text.
            const Token* fixed = char_token;
            if (!fixed) fixed = try_consume(TokenType::EscapedChar);
            if (fixed) {
                pending_ += fixed->value;
                continue;
            }
            // Braced form "{prefix :name(regexp) suffix}modifier". Inside braces, any text becomes
            // the prefix or suffix without the options_.prefix check applied above.
            if (try_consume(TokenType::Open)) {
                const std::string prefix = consume_text();
                name_token = try_consume(TokenType::Name);
                regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
                const std::string suffix = consume_text();
                consume_required(TokenType::Close);
                const Token* modifier = try_consume_modifier();
                add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
                continue;
            }
            // No recognised token is left, so the next one must be End. Otherwise consume_required
            // reports the unexpected token and its offset.
            maybe_add_part_from_pending();
            consume_required(TokenType::End);
        }
        return std::move(parts_);
    }

private:
    // Advances only when the type matches, so a failed attempt leaves the position unchanged and
    // the caller can try another type. The returned pointer points into tokens_, which is never
    // modified after construction.
    const Token* try_consume(TokenType type) {
        const Token& next = tokens_[index_];
        if (next.type != type) return nullptr;
        ++index_;
        return &next;
    }
    const Token* try_consume_modifier() {
        if (const Token* t = try_consume(TokenType::OtherModifier)) return t;
        return try_consume(TokenType::Asterisk);
    }
    // A "*" counts as a full wildcard only when no name precedes it. After ":x", the "*" is left
    // for try_consume_modifier and becomes the group's modifier.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* t = try_consume(TokenType::Regexp);
        if (!name_token && !t) t = try_consume(TokenType::Asterisk);
        return t;
    }
    void consume_required(TokenType type) {
        if (!try_consume(type)) {
            const Token& t = tokens_[index_];
            std::string msg = "unexpected ";
            if (t.type == TokenType::End) msg += "end of pattern";
            else msg += cat("'", t.value, "'");
            msg += " at offset " + std::to_string(t.index);
            throw_type_error(std::move(msg));
        }
    }
    // Collects consecutive Char and EscapedChar values as the prefix or suffix text inside braces.
    // The result is empty when the next token is neither.
    std::string consume_text() {
        std::string result;
        for (;;) {
            const Token* t = try_consume(TokenType::Char);
            if (!t) t = try_consume(TokenType::EscapedChar);
            if (!t) break;
            result += t->value;
        }
        return result;
    }
    std::string encode(std::string_view value) { return encode_ ? encode_(value) : std::string(value); }

    // Merges all literal text collected since the last part into one encoded FixedText part. Does
    // nothing when nothing is pending.
    void maybe_add_part_from_pending() {
        if (pending_.empty()) return;
        Part part;
        part.type = PartType::FixedText;
        part.value = encode(pending_);
        pending_.clear();
        parts_.push_back(std::move(part));
    }

    // Linear scan over the parts built so far. FixedText parts carry no name.
    bool is_duplicate_name(std::string_view name) const {
        for (const Part& p : parts_)
            if (p.name == name) return true;
        return false;
    }

    // Handles three cases. A braced part with no group and no modifier just adds its text to
    // pending, so "{abc}" parses like "abc". With a modifier but no group, the text becomes its
    // own FixedText part carrying that modifier, as in "{abc}?". Otherwise a group part is built.
    void add_part(std::string_view prefix, const Token* name_token, const Token* regexp_or_wildcard,
                  std::string_view suffix, const Token* modifier_token) {
        Modifier modifier = Modifier::None;
        if (modifier_token) {
            if (modifier_token->value == "?") modifier = Modifier::Optional;
            else if (modifier_token->value == "*") modifier = Modifier::ZeroOrMore;
            else if (modifier_token->value == "+") modifier = Modifier::OneOrMore;
        }
        if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
            pending_ += prefix;
            return;
        }
        maybe_add_part_from_pending();
        if (!name_token && !regexp_or_wildcard) {
            // An empty "{}" with a modifier adds no part.
            if (prefix.empty()) return;
            Part part;
            part.type = PartType::FixedText;
            part.value = encode(prefix);
            part.modifier = modifier;
            parts_.push_back(std::move(part));
            return;
        }
        // With no regexp token, the segment wildcard is used; a "*" token means the full wildcard.
        // An explicit regexp whose text equals either wildcard is then normalised to that wildcard
        // type and keeps an empty value.
        std::string_view regexp_value;
        if (!regexp_or_wildcard) regexp_value = segment_wildcard_;
        else if (regexp_or_wildcard->type == TokenType::Asterisk) regexp_value = kFullWildcardRegexp;
        else regexp_value = regexp_or_wildcard->value;
        Part part;
        part.type = PartType::Regexp;
        if (regexp_value == segment_wildcard_) {
            part.type = PartType::SegmentWildcard;
        } else if (regexp_value == kFullWildcardRegexp) {
            part.type = PartType::FullWildcard;
        } else {
            part.value = std::string(regexp_value);
        }
        // Unnamed groups are numbered from 0 in order of appearance; named groups don't advance
        // the counter. For example, "(a)/:x/(b)" gives the names "0", "x" and "1".
        if (name_token) {
            part.name = std::string(name_token->value);
        } else {
            part.name = std::to_string(next_numeric_name_++);
        }
        if (is_duplicate_name(part.name)) throw_type_error("duplicate group name '" + part.name + "'");
        part.prefix = encode(prefix);
        part.suffix = encode(suffix);
        part.modifier = modifier;
        parts_.push_back(std::move(part));
    }

    std::vector<Token> tokens_;
    // Held by reference, so the options must outlive the parser; parse_pattern keeps the parser
    // alive only for the call.
    const PatternOptions& options_;
    EncodingCallback encode_;
    std::string segment_wildcard_;
    std::vector<Part> parts_;
    std::string pending_;
    std::size_t index_ = 0;
    unsigned next_numeric_name_ = 0;
};

}  // namespace

// Puts a backslash before each regexp syntax character, including "/". For example, "a.b" becomes
// "a\.b".
std::string escape_regexp_string(std::string_view input) {
    std::string r;
    r.reserve(input.size() + 4);
    for (char c : input) {
        switch (c) {
        case '.': case '+': case '*': case '?': case '^': case '$': case '{': case '}':
        case '(': case ')': case '[': case ']': case '|': case '/': case '\\':
            r.push_back('\\');
            break;
        default: break;
        }
        r.push_back(c);
    }
    return r;
}

namespace {
// Characters that have meaning in pattern-string syntax and must be backslash-escaped when text is
// written back as a pattern.
constexpr AsciiSet kPatternSyntax("+*?:{}()\\");
bool needs_pattern_escape(char c) { return kPatternSyntax.contains(c); }
}  // namespace

// Counts the special characters first. If there are none, the input is appended unchanged;
// otherwise the output is reserved at its exact final size. For example, "a:b" is appended as
// "a\:b".
void append_escaped_pattern_string(std::string& out, std::string_view input) {
    std::size_t specials = 0;
    for (char c : input) specials += needs_pattern_escape(c);
    if (specials == 0) {
        out.append(input);
        return;
    }
    out.reserve(out.size() + input.size() + specials);
    for (char c : input) {
        if (needs_pattern_escape(c)) out.push_back('\\');
        out.push_back(c);
    }
}

std::string escape_pattern_string(std::string_view input) {
    std::string r;
    append_escaped_pattern_string(r, input);
    return r;
}

std::vector<Part> parse_pattern(std::string_view input, const PatternOptions& options, EncodingCallback encode) {
    return PatternParser(input, options, encode).run();
}

// The result is anchored with "^" and "$". Each non-FixedText part pushes its name to names in the
// same order as that part's outer capturing group. FixedText parts use only non-capturing
// "(?:...)" groups.
std::string generate_regexp(const std::vector<Part>& parts, const PatternOptions& options,
                            std::vector<std::string>* names, bool for_pcre2) {
    std::string result = "^";
    const std::string segment = segment_wildcard_regexp(options);
    for (const Part& part : parts) {
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) {
                result += escape_regexp_string(part.value);
            } else {
                result += "(?:";
                result += escape_regexp_string(part.value);
                result += ")";
                result += modifier_string(part.modifier);
            }
            continue;
        }
        if (names) names->push_back(part.name);
        std::string_view value = part.value;
        if (part.type == PartType::SegmentWildcard) value = segment;
        else if (part.type == PartType::FullWildcard) value = kFullWildcardRegexp;
        if (part.prefix.empty() && part.suffix.empty()) {
            // "(.+)?" leaves the group unset when the part matches nothing, whereas "(.*)?" would
            // capture an empty string.
            if (for_pcre2 && part.type == PartType::FullWildcard && part.modifier == Modifier::Optional) {
                result += "(.+)?";
                continue;
            }
            // None and Optional go outside the capture. Repeating modifiers go inside it, so the
            // group captures every repetition rather than only the last. For example, an unnamed
            // "*" modifier on a segment wildcard gives "((?:[^\/]+?)*)".
            if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
                result += "(";
                result += value;
                result += ")";
                result += modifier_string(part.modifier);
            } else {
                result += "((?:";
                result += value;
                result += ")";
                result += modifier_string(part.modifier);
                result += ")";
            }
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        // With prefix "/" and an optional segment wildcard, this gives "(?:\/([^\/]+?))?".
        if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
            result += "(?:" + prefix + "(";
            result += value;
            result += ")" + suffix + ")";
            result += modifier_string(part.modifier);
            continue;
        }
        // Captures the first value, then any further values, each preceded by suffix and prefix,
        // all in one group. With prefix "/", a segment wildcard and "+", this gives
        // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", and "/a/b" captures "a/b". Only ZeroOrMore adds
        // a trailing "?", because the structure already requires one value.
        result += "(?:" + prefix + "((?:";
        result += value;
        result += ")(?:" + suffix + prefix + "(?:";
        result += value;
        result += "))*)" + suffix + ")";
        if (part.modifier == Modifier::ZeroOrMore) result += "?";
    }
    result += "$";
    return result;
}

// Rebuilds pattern text from parts. It chooses where braces and escapes are needed so that
// parse_pattern would read the text back as the same parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
        const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) {
                append_escaped_pattern_string(result, part.value);
                continue;
            }
            result += "{";
            append_escaped_pattern_string(result, part.value);
            result += "}";
            result += modifier_string(part.modifier);
            continue;
        }
        // Names starting with a digit are the generated numbers from add_part and are left out of
        // the output.
        const bool custom_name = !part.name.empty() && !text::is_ascii_digit(part.name[0]);
        // Outside braces, only a prefix equal to options.prefix is absorbed (see run), so any
        // other prefix, or any suffix, needs braces.
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // A bare named segment wildcard could merge with what follows when reparsed. ":a" followed
        // by literal "b" would print ":ab". Followed by an unnamed group "(x)", it would print
        // ":a(x)", making "(x)" the regexp of "a". Braces prevent both.
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
            part.modifier == Modifier::None && next && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::FixedText) {
                if (!next->value.empty())
                    needs_grouping = is_valid_name_code_point(code_point_at(next->value, 0).cp, false);
            } else {
                needs_grouping = !next->name.empty() && text::is_ascii_digit(next->name[0]);
            }
        }
        // With prefix "/", literal text "a/" followed by ":x" would print "a/:x", and reparsing
        // would make "/" the prefix of x. Braces give "a/{:x}".
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
            !previous->value.empty() && !options.prefix.empty() &&
            std::string_view(previous->value).ends_with(options.prefix)) {
            needs_grouping = true;
        }
        if (needs_grouping) result += "{";
        append_escaped_pattern_string(result, part.prefix);
        if (custom_name) {
            result += ":";
            result += part.name;
        }
        if (part.type == PartType::Regexp) {
            result += "(";
            result += part.value;
            result += ")";
        } else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += "(";
            result += segment_wildcard_regexp(options);
            result += ")";
        } else if (part.type == PartType::FullWildcard) {
            // A bare "*" directly after an unmodified group with no prefix would be read as that
            // group's modifier. In that case, or when the part has a name, "(.*)" is written
            // instead.
            if (!custom_name && (!previous || previous->type == PartType::FixedText ||
                                 previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(.*)";
            }
        }
        // Escapes the first suffix character when it could continue the name. For example, name
        // "x" with suffix "y" prints "{:x\y}".
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(code_point_at(part.suffix, 0).cp, false)) {
            result += "\\";
        }
        append_escaped_pattern_string(result, part.suffix);
        if (needs_grouping) result += "}";
        result += modifier_string(part.modifier);
    }
    return result;
}

}  // namespace webhost::urlpattern::detail
