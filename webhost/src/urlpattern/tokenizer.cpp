// The URL Pattern tokenizer.
#include <unicode/uchar.h>

#include "internal.hpp"

namespace webhost::urlpattern::detail {

// Splits URL Pattern text into tokens in one forward pass. `index_` marks where the current token
// starts, and `next_` is the byte after the last code point `get_next` read. Each `add` records a
// token at `index_` and moves `index_` on. Runs of plain ASCII become one Char token per byte
// without decoding; everything else is decoded and sent through a switch on the code point. Under
// Strict policy, malformed syntax throws TypeError; otherwise it becomes an InvalidChar token and
// scanning resumes, and every list ends with an End token of empty value.
void throw_type_error(std::string message) { throw TypeError{std::move(message)}; }

// In ASCII, letters, '$' and '_' may start or continue a name, and digits may only continue one.
// Beyond ASCII, ICU's ID_Start or ID_Continue property decides, and U+200C and U+200D are also
// allowed after the first code point.
bool is_valid_name_code_point(char32_t cp, bool first) noexcept {
    if (cp < 0x80) {
        const auto c = static_cast<unsigned char>(cp);
        if (text::is_ascii_alpha(c) || c == '$' || c == '_') return true;
        return !first && text::is_ascii_digit(c);
    }
    if (first) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
    return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

namespace {

// The characters that start something other than a one-character Char token.
constexpr AsciiSet kTokenStarts("*+?\\{}:(");

class Tokenizer {
public:
    // Every token but the last takes at least one byte, so the list never
    // grows past the reservation.
    Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {
        tokens_.reserve(input.size() + 1);
    }

    std::vector<Token> run() {
        const std::size_t n = input_.size();
        while (index_ < n) {
            // Most of a pattern is ASCII text that stands for itself.
            if (is_plain_char(input_[index_])) {
                std::size_t i = index_;
                do {
                    // Token offsets are stored as 32-bit values.
                    tokens_.push_back(Token{TokenType::Char, static_cast<std::uint32_t>(i),
                                            std::string_view(input_.data() + i, 1)});
                    ++i;
                } while (i < n && is_plain_char(input_[i]));
                index_ = i;
                continue;
            }
            seek_and_get_next(index_);
            switch (cp_) {
            case '*': add_default(TokenType::Asterisk); continue;
            case '+':
            case '?': add_default(TokenType::OtherModifier); continue;
            case '\\': {
                // A trailing backslash has nothing to escape. The error token spans only the
                // backslash, from n-1 to `next_` == n.
                if (index_ == n - 1) { tokenizing_error(next_, index_); continue; }
                // `escaped` is the byte after the backslash. The escaped code point may be several
                // bytes, and the token's value is that code point alone.
                const std::size_t escaped = next_;
                get_next();
                // For example, "\." at offset 0 gives an EscapedChar with value "." and index 0,
                // and the next token starts at 2.
                add(TokenType::EscapedChar, next_, escaped, next_ - escaped);
                continue;
            }
            case '{': add_default(TokenType::Open); continue;
            case '}': add_default(TokenType::Close); continue;
            case ':': name(); continue;
            case '(': regexp(); continue;
            // Only non-ASCII code points reach here, and each becomes one Char token covering all
            // of its bytes.
            default: add_default(TokenType::Char); continue;
            }
        }
        // The End token sits at the input length with an empty value, so consumers can always look
        // one token ahead.
        add(TokenType::End, index_, index_, 0);
        return std::move(tokens_);
    }

private:
    // Plain characters are the ASCII bytes outside `kTokenStarts`; they never need decoding or
    // special handling.
    static bool is_plain_char(char c) { return static_cast<unsigned char>(c) < 0x80 && !kTokenStarts.contains(c); }

    void get_next() {
        const auto b = static_cast<unsigned char>(input_[next_]);
        if (b < 0x80) {
            cp_ = b;
            ++next_;
            return;
        }
        // Multi-byte sequences are decoded by `code_point_at`, which also reports how many bytes
        // to advance.
        const Decoded d = code_point_at(input_, next_);
        cp_ = d.cp;
        next_ += d.len;
    }
    void seek_and_get_next(std::size_t pos) {
        next_ = pos;
        get_next();
    }
    void add(TokenType type, std::size_t next_pos, std::size_t value_pos, std::size_t value_len) {
        // The token's index is where the token starts, including a leading ':', '(' or '\', while
        // its value may be a narrower slice.
        tokens_.push_back(Token{type, static_cast<std::uint32_t>(index_), input_.substr(value_pos, value_len)});
        index_ = next_pos;
    }
    void add_default_length(TokenType type, std::size_t next_pos, std::size_t value_pos) {
        add(type, next_pos, value_pos, next_pos - value_pos);
    }
    void add_default(TokenType type) { add_default_length(type, next_, index_); }

    // In lenient mode the InvalidChar token's value covers `value_pos` up to `next_pos`.
    void tokenizing_error(std::size_t next_pos, std::size_t value_pos) {
        if (policy_ == TokenizePolicy::Strict)
            throw_type_error("invalid pattern syntax at offset " + std::to_string(value_pos));
        add_default_length(TokenType::InvalidChar, next_pos, value_pos);
    }

    void name() {
        // `next_` is just past the ':', so the name starts there, and only its first code point is
        // checked with `first` true.
        std::size_t pos = next_;
        const std::size_t start = pos;
        while (pos < input_.size()) {
            seek_and_get_next(pos);
            if (!is_valid_name_code_point(cp_, pos == start)) break;
            pos = next_;
        }
        // An empty name means the first code point after ':' was not a valid start, or ':' ended
        // the input.
        if (pos <= start) {
            if (policy_ == TokenizePolicy::Strict)
                throw_type_error("missing group name after ':' at offset " + std::to_string(index_));
            // The lenient token covers only the ':' (from `index_` to `start`), and scanning
            // resumes right after it.
            tokenizing_error(start, index_);
            return;
        }
        add(TokenType::Name, pos, start, pos - start);
    }

    // Scans from just past '(' and keeps a depth of open parentheses. Escapes skip their next
    // character, and a nested '(' must be followed by '?' to be accepted. For example, "(\d+)" at
    // 0 has start 1, the closing ')' at 4 sets pos to 5, and `len` = 5-1-1 = 3 gives "\d+".
    void regexp() {
        const std::size_t n = input_.size();
        int depth = 1;
        std::size_t pos = next_;
        const std::size_t start = pos;
        const char* error = nullptr;
        while (pos < n) {
            seek_and_get_next(pos);
            if (cp_ >= 0x80) { error = "non-ASCII character in a regular expression group"; break; }
            if (pos == start && cp_ == '?') { error = "a regular expression group may not begin with '?'"; break; }
            if (cp_ == '\\') {
                if (pos == n - 1) { error = "a regular expression group ends in a backslash"; break; }
                get_next();
                if (cp_ >= 0x80) { error = "non-ASCII character in a regular expression group"; break; }
                pos = next_;
                continue;
            }
            if (cp_ == ')') {
                if (--depth == 0) { pos = next_; break; }
            } else if (cp_ == '(') {
                ++depth;
                if (pos == n - 1) { error = "unbalanced parenthesis in a regular expression group"; break; }
                const std::size_t temp = next_;
                get_next();
                if (cp_ != '?') { error = "capturing groups are not allowed inside a regular expression group"; break; }
                // The lookahead only checked for '?'. Rewinding lets the loop read '?' as an
                // ordinary character; it is no longer at `start`, so it is accepted.
                next_ = temp;
            }
            pos = next_;
        }
        // Running out of input before depth returns to zero leaves the group unclosed.
        if (!error && depth != 0) error = "unbalanced parenthesis in a regular expression group";
        std::size_t len = 0;
        if (!error) {
            // `pos` is just past the closing ')', so subtracting 1 keeps the parenthesis out of
            // the value.
            len = pos - start - 1;
            if (len == 0) error = "empty regular expression group";
        }
        if (error) {
            if (policy_ == TokenizePolicy::Strict)
                throw_type_error(std::string(error) + " at offset " + std::to_string(index_));
            // In lenient mode only the '(' becomes InvalidChar, and the group's contents are then
            // tokenized as ordinary text.
            tokenizing_error(start, index_);
            return;
        }
        add(TokenType::Regexp, pos, start, len);
    }

    std::string_view input_;
    TokenizePolicy policy_;
    // Grows by one token per call to `add` or per plain byte.
    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    // Always at or after `index_` while a token is being read.
    std::size_t next_ = 0;
    char32_t cp_ = 0;
};

}  // namespace

// A fresh Tokenizer per call, so no state carries between inputs.
std::vector<Token> tokenize(std::string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

}  // namespace webhost::urlpattern::detail
