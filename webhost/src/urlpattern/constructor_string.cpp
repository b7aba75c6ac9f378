// The constructor-string parser: splits a pattern text such as
// "https://*.example.com/path" into the members of an init dictionary.
#include "internal.hpp"

namespace webhost::urlpattern::detail {

namespace {

// Init, Authority and Done store no text of their own: member() has no slot for them, and
// change_state never writes one while in them. The other states name the Init members they fill.
enum class State : std::uint8_t {
    Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done,
};

// The tokens are read with the lenient policy and walked as a state machine. component_start_
// marks the first token of the component being read. A component's text is the input bytes from
// that token's offset up to the offset of the token where the state changes.
class ConstructorStringParser {
public:
    explicit ConstructorStringParser(std::string_view input)
        : input_(input), tokens_(tokenize(input, TokenizePolicy::Lenient)) {}

    // token_increment_ is reset to 1 at each step. change_state and rewind set it to 0, so the
    // bottom of the loop then leaves token_index_ on the token where the new reading starts.
    Init run() {
        while (token_index_ < tokens_.size()) {
            // Every state reacts only to the group tokens, the end, and one of
            // ":@/?#[]" outside a group: step over the rest.
            std::size_t next = token_index_;
            while (is_inert(tokens_[next])) ++next;
            token_index_ = next;
            token_increment_ = 1;
            // An End in Init means no ':' marked a protocol. The whole input is re-read from token
            // 0 as a relative pattern. For "/foo?x", this gives pathname "/foo" and then search
            // "x".
            if (tokens_[token_index_].type == TokenType::End) {
                if (state_ == State::Init) {
                    rewind();
                    // A skip of 1 drops the leading '#' or '?' from the value. A skip of 0 keeps
                    // the leading '/' in the pathname.
                    if (is_hash_prefix()) change_state(State::Hash, 1);
                    else if (is_search_prefix()) change_state(State::Search, 1);
                    else change_state(State::Pathname, 0);
                    token_index_ += token_increment_;
                    continue;
                }
                if (state_ == State::Authority) {
                    rewind_and_set_state(State::Hostname);
                    token_index_ += token_increment_;
                    continue;
                }
                // This stores the current component up to End's offset. Moving to Done fills no
                // defaults for absent members.
                change_state(State::Done, 0);
                break;
            }
            // Inside a group, is_inert skips every token but End, Open and Close. So nothing
            // between the brackets can change the component.
            if (is_group_open()) {
                ++group_depth_;
                token_index_ += token_increment_;
                continue;
            }
            if (group_depth_ > 0) {
                // A Close lowers the depth and then goes through the separator check like any
                // other token.
                if (is_group_close()) {
                    --group_depth_;
                } else {
                    token_index_ += token_increment_;
                    continue;
                }
            }
            // Every state reacts only to one of ":@/?#[]" as the current token.
            {
                const std::string_view v = tokens_[token_index_].value;
                if (v.size() != 1 || !is_separator(v[0])) {
                    token_index_ += token_increment_;
                    continue;
                }
            }
            switch (state_) {
            case State::Init:
                // Only a ':' that the tokenizer left as a character counts here, not one that
                // starts a named part. On such a ':', the walk rewinds to token 0 and replays the
                // tokens in Protocol, which then stops at the same ':'.
                if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
                break;
            case State::Protocol:
                if (is_protocol_suffix()) {
                    // The protocol text must be judged before the next state is chosen. With "//"
                    // after it, three tokens are skipped. A special protocol still gets an
                    // authority without slashes, as in "https:host". Any other protocol goes to
                    // the pathname, as in "data:foo" giving pathname "foo".
                    compute_protocol_matches_special_scheme();
                    State next = State::Pathname;
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next = State::Authority;
                        skip = 3;
                    } else if (protocol_matches_special_scheme_) {
                        next = State::Authority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::Authority:
                // Authority only looks ahead. '@' means credentials come first, and '/', '?' or
                // '#' mean there are none. Either way the same tokens are replayed from the
                // component start.
                if (is_identity_terminator()) rewind_and_set_state(State::Username);
                else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                    rewind_and_set_state(State::Hostname);
                break;
            case State::Username:
                if (is_password_prefix()) change_state(State::Password, 1);
                else if (is_identity_terminator()) change_state(State::Hostname, 1);
                break;
            case State::Password:
                if (is_identity_terminator()) change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                // Brackets are counted so that the ':' characters inside "[::1]" are not read as a
                // port prefix.
                if (is_ipv6_open()) ++ipv6_depth_;
                else if (is_ipv6_close()) --ipv6_depth_;
                else if (is_port_prefix() && ipv6_depth_ == 0) change_state(State::Port, 1);
                else if (is_pathname_start()) change_state(State::Pathname, 0);
                else if (is_search_prefix()) change_state(State::Search, 1);
                else if (is_hash_prefix()) change_state(State::Hash, 1);
                break;
            case State::Port:
                if (is_pathname_start()) change_state(State::Pathname, 0);
                else if (is_search_prefix()) change_state(State::Search, 1);
                else if (is_hash_prefix()) change_state(State::Hash, 1);
                break;
            case State::Pathname:
                if (is_search_prefix()) change_state(State::Search, 1);
                else if (is_hash_prefix()) change_state(State::Hash, 1);
                break;
            case State::Search:
                if (is_hash_prefix()) change_state(State::Hash, 1);
                break;
            case State::Hash:
            case State::Done:
                break;
            }
            token_index_ += token_increment_;
        }
        // Whenever a hostname was set, the port is set too, to "" if no port text followed.
        if (result_.hostname && !result_.port) result_.port = std::string();
        return std::move(result_);
    }

private:
    static bool is_separator(char c) {
        static constexpr AsciiSet kSeparators(":@/?#[]");
        return kSeparators.contains(c);
    }

    // Open, Close and End always matter. Any other token matters only outside a group and only as
    // a single separator character.
    bool is_inert(const Token& t) const {
        switch (t.type) {
        case TokenType::End:
        case TokenType::Open:
        case TokenType::Close: return false;
        default: return group_depth_ > 0 || t.value.size() != 1 || !is_separator(t.value[0]);
        }
    }

    std::optional<std::string>* member(State s) {
        switch (s) {
        case State::Protocol: return &result_.protocol;
        case State::Username: return &result_.username;
        case State::Password: return &result_.password;
        case State::Hostname: return &result_.hostname;
        case State::Port: return &result_.port;
        case State::Pathname: return &result_.pathname;
        case State::Search: return &result_.search;
        case State::Hash: return &result_.hash;
        default: return nullptr;
        }
    }

    void change_state(State new_state, std::size_t skip) {
        if (state_ != State::Init && state_ != State::Authority && state_ != State::Done)
            *member(state_) = make_component_string();
        if (state_ != State::Init && new_state != State::Done) {
            const bool before_host = state_ == State::Protocol || state_ == State::Authority ||
                                     state_ == State::Username || state_ == State::Password;
            if (before_host &&
                (new_state == State::Port || new_state == State::Pathname || new_state == State::Search ||
                 new_state == State::Hash) &&
                !result_.hostname)
                result_.hostname = std::string();
            const bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
            if (before_path && (new_state == State::Search || new_state == State::Hash) && !result_.pathname)
                result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
            if ((before_path || state_ == State::Pathname) && new_state == State::Hash && !result_.search)
                result_.search = std::string();
        }
        state_ = new_state;
        token_index_ += skip;
        component_start_ = token_index_;
        token_increment_ = 0;
    }

    // Nothing is stored here. The walk replays the same tokens from the component start in
    // whatever state is set next.
    void rewind() {
        token_index_ = component_start_;
        token_increment_ = 0;
    }
    void rewind_and_set_state(State s) {
        rewind();
        state_ = s;
    }

    // Reads past the end return the last token. This keeps the lookahead at token_index_ + 1 and +
    // 2 inside the vector.
    const Token& safe_token(std::size_t index) const {
        if (index < tokens_.size()) return tokens_[index];
        return tokens_.back();
    }

    // The token must be this single character, typed as a plain, escaped or invalid character.
    // Name, regexp, asterisk and group tokens never match.
    bool is_non_special_pattern_char(std::size_t index, char value) const {
        const Token& t = safe_token(index);
        if (t.value.size() != 1 || t.value[0] != value) return false;
        return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
    }

    bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ':'); }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(token_index_ + 1, '/') && is_non_special_pattern_char(token_index_ + 2, '/');
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, '@'); }
    bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
    bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
    bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, '/'); }
    // A '?' of another token type also starts the search, unless it follows a name, regexp, group
    // close or asterisk, which it would make optional. At token 0 it always starts the search.
    bool is_search_prefix() const {
        if (is_non_special_pattern_char(token_index_, '?')) return true;
        if (tokens_[token_index_].value != std::string_view("?")) return false;
        if (token_index_ == 0) return true;
        const Token& previous = safe_token(token_index_ - 1);
        return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
                 previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
    }
    bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, '#'); }
    bool is_group_open() const { return tokens_[token_index_].type == TokenType::Open; }
    bool is_group_close() const { return tokens_[token_index_].type == TokenType::Close; }
    bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, '['); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, ']'); }

    // Token.index is a byte offset, so the text runs up to but not including the current token.
    std::string_view component_text() const {
        const Token& token = tokens_[token_index_];
        const std::size_t start = safe_token(component_start_).index;
        const std::size_t end = token.index;
        return input_.substr(start, end - start);
    }
    std::string make_component_string() const { return std::string(component_text()); }

    // This throws TypeError when the protocol text does not compile as a pattern.
    void compute_protocol_matches_special_scheme() {
        protocol_matches_special_scheme_ = protocol_pattern_matches_special_scheme(component_text());
    }

    std::string_view input_;
    std::vector<Token> tokens_;
    Init result_;
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    // This is 1 while scanning and 0 right after a state change or rewind.
    std::size_t token_increment_ = 1;
    std::size_t group_depth_ = 0;
    int ipv6_depth_ = 0;
    // Besides the choice of Authority, this picks "/" rather than "" as the default pathname.
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::Init;
};

}  // namespace

Init parse_constructor_string_or_throw(std::string_view input) { return ConstructorStringParser(input).run(); }

}  // namespace webhost::urlpattern::detail

namespace webhost::urlpattern {

// Only TypeError is turned into an error value. Any other exception propagates.
Expected<Init, std::string> parse_constructor_string(std::string_view input) {
    try {
        return detail::parse_constructor_string_or_throw(input);
    } catch (const detail::TypeError& e) {
        return unexpected(e.message);
    }
}

}  // namespace webhost::urlpattern
