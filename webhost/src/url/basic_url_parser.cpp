// The basic URL parser: the state machine of the URL Standard, writing a
// UrlRecord. Buffers that the standard collects code point by code point are
// kept as ranges of the input where no encoding is involved.
#include <array>
#include <cstring>

#include "url/url_internal.hpp"

namespace webhost::url::detail {
namespace {

constexpr int kEof = -1;

// True for exactly two bytes, an ASCII letter followed by ':' or '|', so both "C:" and "c|" count.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
// Same as is_windows_drive_letter but accepts only ':', so "c:" passes and "c|" fails.
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// The two-byte drive letter must be the whole string or be followed by '/', '\\', '?' or '#'. For
// example "c:/x" and "c|" pass, while "c:x" fails because 'x' ends no segment.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Matches a percent-encoded dot. OR-ing 0x20 maps only 'E' and 'e' to 'e', so "%2e" and "%2E" both
// match.
bool is_dot_2e(std::string_view s) { return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e'; }
bool is_single_dot_segment(std::string_view s) { return s == "." || is_dot_2e(s); }
// Accepts "..", ".%2e", "%2e." and "%2e%2e" in either hex case, picked by length 2, 4 or 6. Every
// other length is not a double-dot segment.
bool is_double_dot_segment(std::string_view s) {
    switch (s.size()) {
        case 2: return s == "..";
        case 4: return (s[0] == '.' && is_dot_2e(s.substr(1))) || (is_dot_2e(s.substr(0, 3)) && s[3] == '.');
        case 6: return is_dot_2e(s.substr(0, 3)) && is_dot_2e(s.substr(3));
        default: return false;
    }
}

// The path is stored as one string of "/segment" pieces, so dropping the last segment means
// truncating at the last '/'. For example "/a/b" becomes "/a", "/a" becomes "", and an empty path
// is left as it is. A file URL whose path is exactly one normalized drive letter, such as "/c:",
// keeps it.
void shorten_path(UrlRecord& url) {
    if (url.file && url.path.size() == 3 &&
        is_normalized_windows_drive_letter(std::string_view(url.path).substr(1))) {
        return;
    }
    const std::size_t last = url.path.rfind('/');
    if (last != std::string_view::npos) url.path.resize(last);
}

// Expects a path that starts with '/' and gives the text up to the next '/'. For example "/c:/x"
// gives "c:" (end 3, length 2), and "/abc" gives "abc".
std::string_view first_path_segment(std::string_view path) {
    if (path.empty()) return {};
    const std::size_t end = path.find('/', 1);
    return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Bytes that a state may copy as they are, in runs: outside the state's
// percent-encode set and not one of its delimiters.
struct PlainTables {
    // Each table maps a byte to 1 when it may be copied unchanged and to 0 otherwise. Only
    // 0x21..0x7E can be 1, so space, controls, DEL and non-ASCII bytes always go through the
    // encoder.
    std::array<std::uint8_t, 256> path{}, query{}, special_query{}, fragment{}, opaque_path{};
};
constexpr PlainTables make_plain_tables() {
    PlainTables t;
    for (unsigned c = 0x21; c < 0x7F; ++c) {
        const auto ch = static_cast<unsigned char>(c);
        auto in = [&](const char* set) {
            for (const char* s = set; *s; ++s) if (static_cast<unsigned char>(*s) == ch) return true;
            return false;
        };
        t.fragment[c] = !in("\"<>`");
        t.query[c] = !in("\"#<>");
        t.special_query[c] = !in("\"#<>'");
        // '/' and '\\' end a segment and '?' and '#' end the path, so they must stop a run like
        // the bytes that need encoding. '%' stays plain, so an input "%2e" reaches the dot-segment
        // checks as written.
        t.path[c] = !in("\"#<>?^`{}/\\");
        // An opaque path stops only at '?' and '#'. Spaces are left out of this table and handled
        // by the opaque-path state itself.
        t.opaque_path[c] = !in("?#");
    }
    return t;
}
constexpr PlainTables kPlain = make_plain_tables();

bool has_tab_or_newline(std::string_view s) {
    std::size_t i = 0;
    // Eight bytes at a time: look closer only where some byte is below 0x0E.
    auto block_has_low_byte = [&s](std::size_t at) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + at, 8);
        // This is the word-wide "has a byte below n" test with n = 0x0E. Tab (0x09), LF (0x0A) and
        // CR (0x0D) are all below it. Other control bytes also trip it, so the byte loop below
        // confirms the match.
        return ((x - 0x0E0E0E0E0E0E0E0EULL) & ~x & 0x8080808080808080ULL) != 0;
    };
    for (; i + 8 <= s.size(); i += 8) {
        if (!block_has_low_byte(i)) continue;
        for (std::size_t k = i; k < i + 8; ++k) {
            if (s[k] == '\t' || s[k] == '\n' || s[k] == '\r') return true;
        }
    }
    // With at least eight bytes and fewer than eight left over, the last eight bytes are tested as
    // one overlapping block. For a 13-byte input the blocks are 0..7 and then 5..12, and if the
    // second block has no low byte the answer is false.
    if (i < s.size() && s.size() >= 8 && !block_has_low_byte(s.size() - 8)) return false;
    if (i < s.size() && s.size() >= 8) i = s.size() - 8;  // the tail, in one overlapping step
    for (; i < s.size(); ++i) {
        if (s[i] == '\t' || s[i] == '\n' || s[i] == '\r') return true;
    }
    return false;
}

// Bytes that end an authority or host: '/', '?', '#' always, '\\' in a
// special URL; and the '@' and ':' that the scans look for.
constexpr std::uint8_t kStopAlways = 1, kStopSpecial = 2, kAt = 4, kColon = 8, kBracket = 16, kSchemeChar = 32;
// A byte can carry several bits. The scheme-character bit is OR-ed onto letters, digits, '+', '-'
// and '.', none of which has a delimiter bit.
constexpr std::array<std::uint8_t, 256> make_delimiters() {
    std::array<std::uint8_t, 256> t{};
    t['/'] = t['?'] = t['#'] = kStopAlways;
    t['\\'] = kStopSpecial;
    t['@'] = kAt;
    t[':'] = kColon;
    t['['] = t[']'] = kBracket;
    for (unsigned c = 0; c < 128; ++c) {
        if (is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') t[c] |= kSchemeChar;
    }
    return t;
}
// The Authority state masks these entries with its stop, '@', ':' and bracket bits. The Host state
// uses stop, ':' and bracket. The Scheme state tests kSchemeChar.
constexpr std::array<std::uint8_t, 256> kDelim = make_delimiters();

// The end of the run of bytes from q on that `table` accepts, four at a time.
template <class Table>
inline std::ptrdiff_t skip_run(const char* in, std::ptrdiff_t q, std::ptrdiff_t n, const Table& table) {
    // The callers pass the kPlain tables, whose entries are 0 or 1, so AND-ing four of them is
    // nonzero only when all four bytes are accepted.
    auto ok = [&](std::ptrdiff_t i) { return table[static_cast<unsigned char>(in[i])]; };
    while (q + 4 <= n && (ok(q) & ok(q + 1) & ok(q + 2) & ok(q + 3))) q += 4;
    while (q < n && ok(q)) ++q;
    return q;
}

// Appends to `out` the input at p: the whole run of plain bytes that starts
// there, or one code point percent-encoded with `set`. Gives the index of the
// last byte taken.
template <class Table, class Out>
std::ptrdiff_t append_plain_or_encoded(std::string_view input, std::ptrdiff_t p, const Table& plain, EncodeSet set,
                                       Out& out) {
    // Precondition: p < input.size(). Returning the last byte taken, not the one after it, lets
    // the parser's loop increment land on the next unread byte.
    const char* in = input.data();
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    if (plain[static_cast<unsigned char>(in[p])]) {
        const std::ptrdiff_t q = skip_run(in, p + 1, n, plain);
        out.append(in + p, static_cast<std::size_t>(q - p));
        // For example, with "ab c" and p = 0 in the fragment table, the run stops at the space (q
        // = 2). The function appends "ab" and returns 1.
        return q - 1;
    }
    return static_cast<std::ptrdiff_t>(utf8_percent_encode_code_point(input, static_cast<std::size_t>(p), set, out)) -
           1;
}

void copy_authority(const UrlView& base, UrlRecord& url) {
    url.username.assign(base.username);
    url.password.assign(base.password);
    url.has_host = base.has_host;
    url.host.assign(base.host);
    url.port = base.port;
}

// The scheme is stored ASCII-lowercased, and the file and special flags are derived from it. A URL
// is special when it is file or has a default port: ws, wss, ftp, http or https.
void set_scheme(UrlRecord& url, std::string_view raw) {
    const std::size_t len = raw.size();
    url.scheme.resize(len);
    char* const d = url.scheme.data();
    const char* const s = raw.data();
    for (std::size_t i = 0; i < len; ++i) d[i] = ascii_lower(s[i]);
    url.file = is_file_scheme(url.scheme);
    url.special = url.file || special_default_port(url.scheme) != -1;
}

}  // namespace

// The switch on length means at most one string comparison runs. "file" also has length 4 but
// gives -1 here, since it has no default port.
std::int32_t special_default_port(std::string_view scheme) {
    switch (scheme.size()) {
        case 2: return scheme == "ws" ? 80 : -1;
        case 3: return scheme == "ftp" ? 21 : scheme == "wss" ? 443 : -1;
        case 4: return scheme == "http" ? 80 : -1;
        case 5: return scheme == "https" ? 443 : -1;
        default: return -1;
    }
}

// Each state reads the byte at p, or kEof at the end. A state reprocesses the same byte in a new
// state by decrementing p, and it resumes at q by setting p = q - 1. With a state override only
// one setter's part is parsed, and the function returns as soon as that part is written.
Expected<void, ParseError> basic_url_parser(std::string_view input, const UrlView* base, UrlRecord& url,
                                            State state_override) {
    const bool override = state_override != State::None;
    const auto bail = unexpected(ParseError::RelativeUrlWithoutBase);  // a setter's value is ignored

    if (!override) {
        // Leading and trailing C0 controls and spaces go.
        std::size_t b = 0, e = input.size();
        while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
        while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
        input = input.substr(b, e - b);
    }
    // When tabs or newlines are present, input is rebound to this string, so it must outlive every
    // use of in and input below.
    std::string cleaned;  // the input without ASCII tabs and newlines, when it had any
    if (has_tab_or_newline(input)) {
        cleaned.reserve(input.size());
        for (char d : input) {
            if (d != '\t' && d != '\n' && d != '\r') cleaned.push_back(d);
        }
        input = cleaned;
    }
    // Inputs longer than UINT32_MAX / 4 (1073741823 bytes) fail with Overflow before any state
    // runs.
    if (input.size() > UINT32_MAX / 4) return unexpected(ParseError::Overflow);

    const char* in = input.data();
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    State state = override ? state_override : State::SchemeStart;
    std::ptrdiff_t buf_start = 0;  // start of the scheme buffer
    bool seg_open = false;         // a path segment is being written
    // Path segments are written straight into url.path. This index of the open segment's '/' lets
    // a ".." or "." segment be cut back afterwards.
    std::size_t seg_start = 0;     // its '/' in url.path
    Buffer host_tmp;
    // Set by the Authority state and consumed and reset by the Host state. Its value is an
    // absolute index into input.
    std::ptrdiff_t host_end_hint = -1;  // where the host ends, when the authority scan found it

    // Returns the byte as 0..255, or kEof (-1) at or past the end, so no byte can be mistaken for
    // the end.
    auto at = [&](std::ptrdiff_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : kEof; };
    auto rest = [&](std::ptrdiff_t i) { return std::string_view(in + i, static_cast<std::size_t>(n - i)); };
    // Clears the query but sets has_query, so an input ending in "?" yields a present, empty
    // query, as opposed to no query.
    auto start_query = [&] { url.has_query = true; url.query.clear(); state = State::Query; };
    auto start_fragment = [&] { url.has_fragment = true; url.fragment.clear(); state = State::Fragment; };

    // The end is processed once as kEof at p == n. A state that reprocesses the end steps p back
    // to n - 1, so the next state also sees kEof before the check at the bottom stops the loop.
    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = at(p);
        switch (state) {
            case State::None:
                return bail;

            case State::SchemeStart:
                // The scheme buffer is only its start index here. Its end is wherever the Scheme
                // state stops scanning.
                if (c != kEof && is_ascii_alpha(static_cast<unsigned char>(c))) {
                    buf_start = p;
                    state = State::Scheme;
                } else if (!override) {
                    state = State::NoScheme;
                    --p;
                } else {
                    return bail;
                }
                break;

            // Scans the whole run of scheme characters in one step. Any byte other than ':' after
            // the run, including the end of input, means there is no scheme.
            case State::Scheme: {
                while (p < n && (kDelim[static_cast<unsigned char>(in[p])] & kSchemeChar)) ++p;
                const int c = at(p);
                if (c == ':') {
                    const std::string_view raw(in + buf_start, static_cast<std::size_t>(p - buf_start));
                    // A scheme setter lowercases a copy of the buffer and refuses to change
                    // whether the URL is special. It also refuses to switch to file while
                    // credentials or a port are set, and to leave file while the host is empty.
                    if (override) {
                        std::string buffer(raw);
                        for (char& ch : buffer) ch = ascii_lower(ch);
                        if (url.special != is_special_scheme(buffer)) return bail;
                        if ((url.includes_credentials() || url.port != -1) && buffer == "file") return bail;
                        if (url.file && url.has_host && url.host.empty()) return bail;
                        set_scheme(url, buffer);
                        // For example, setting "https" on a URL with port 443 turns the port into
                        // -1, because 443 is the new default.
                        if (url.port != -1 && url.port == special_default_port(url.scheme)) url.port = -1;
                        return {};
                    }
                    set_scheme(url, raw);
                    if (url.file) {
                        state = State::File;
                    } else if (url.special && base != nullptr && base->scheme == url.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (url.special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (at(p + 1) == '/') {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        url.opaque_path = true;
                        url.path.clear();
                        state = State::OpaquePath;
                    }
                } else if (!override) {
                    state = State::NoScheme;
                    // The loop's increment brings p back to 0, so the whole input is read again as
                    // a scheme-less reference. For example "a b" stops at the space and is
                    // reparsed this way.
                    p = -1;  // start over
                } else {
                    return bail;
                }
                break;
            }

            case State::NoScheme:
                if (base == nullptr) return unexpected(ParseError::RelativeUrlWithoutBase);
                // A base with an opaque path can only take a fragment-only input such as "#x". The
                // new URL then copies the base's scheme, path and query.
                if (base->opaque_path && c != '#') return unexpected(ParseError::RelativeUrlWithCannotBeABaseBase);
                if (base->opaque_path) {
                    set_scheme(url, base->scheme);
                    url.path.assign(base->path);
                    url.opaque_path = true;
                    url.has_query = base->has_query;
                    url.query.assign(base->query);
                    start_fragment();
                } else {
                    state = is_file_scheme(base->scheme) ? State::File : State::Relative;
                    --p;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                // Only two consecutive slashes after a same-scheme special URL start an authority.
                // For example "http:/x" against an http base is resolved relative to the base.
                if (c == '/' && at(p + 1) == '/') {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Relative:
                // The base scheme is already lowercase. set_scheme is used here to recompute the
                // special and file flags for the new URL.
                set_scheme(url, base->scheme);
                if (c == '/' || (url.special && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    // With no leading slash the base's authority, path and query are copied. '?'
                    // replaces the query, and '#' keeps the base query and adds a fragment.
                    copy_authority(*base, url);
                    url.path.assign(base->path);
                    url.has_query = base->has_query;
                    url.query.assign(base->query);
                    if (c == '?') {
                        start_query();
                    } else if (c == '#') {
                        start_fragment();
                    } else if (c != kEof) {
                        url.has_query = false;
                        url.query.clear();
                        shorten_path(url);
                        state = State::Path;
                        --p;
                    }
                }
                break;

            case State::RelativeSlash:
                // In a special URL a second '/' or '\\' starts an authority, and further slashes
                // are skipped by SpecialAuthorityIgnoreSlashes.
                if (url.special && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    copy_authority(*base, url);
                    state = State::Path;
                    --p;
                }
                break;

            case State::SpecialAuthoritySlashes:
                // Consumes "//" when both slashes are present and otherwise reprocesses the byte.
                // Either way SpecialAuthorityIgnoreSlashes then skips any run of '/' and '\\', so
                // "http:h" and "http:\\\\h" both reach the host.
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && at(p + 1) == '/') ++p;
                else --p;
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;

            case State::Authority: {
                // Everything up to the last '@' of the authority is userinfo.
                std::ptrdiff_t end = p, at_sign = -1, colon = -1;
                bool bracket = false;
                // In a special URL '\\' ends the authority like '/'. In other schemes it is an
                // ordinary byte.
                const std::uint8_t stop = url.special ? (kStopAlways | kStopSpecial) : kStopAlways;
                const std::uint8_t look = stop | kAt | kColon | kBracket;
                auto cls = [&](std::ptrdiff_t i) { return kDelim[static_cast<unsigned char>(in[i])]; };
                for (; end < n; ++end) {
                    while (end + 4 <= n && ((cls(end) | cls(end + 1) | cls(end + 2) | cls(end + 3)) & look) == 0) end += 4;
                    if (end >= n) break;
                    const std::uint8_t d = kDelim[static_cast<unsigned char>(in[end])] & look;
                    if (d == 0) continue;
                    if (d & stop) break;
                    // A later '@' discards the ':' and '[' seen so far, so after the loop they
                    // describe only the part after the last '@', which is the host and port.
                    if (d & kAt) {
                        at_sign = end;
                        colon = -1;
                        bracket = false;
                    } else if (d & kColon) {
                        if (colon < 0) colon = end;
                    } else {
                        bracket = true;
                    }
                }
                // Without brackets the host ends at the first ':' after the
                // userinfo, else at the end of the authority.
                host_end_hint = bracket ? -1 : (colon >= 0 ? colon : end);
                if (at_sign >= 0) {
                    const std::string_view userinfo(in + p, static_cast<std::size_t>(at_sign - p));
                    // The userinfo splits at its first ':'. For example "u:p:q@h" gives username
                    // "u" and password "p:q", both percent-encoded with the userinfo set.
                    const std::size_t colon = userinfo.find(':');
                    utf8_percent_encode_append(userinfo.substr(0, colon), EncodeSet::Userinfo, url.username);
                    if (colon != std::string_view::npos) {
                        utf8_percent_encode_append(userinfo.substr(colon + 1), EncodeSet::Userinfo, url.password);
                    }
                    if (at_sign + 1 == end) return unexpected(ParseError::EmptyHost);
                    // Decrementing p below then resumes at the byte right after the '@'. Without
                    // an '@', the Host state rereads the authority from its first byte.
                    p = at_sign + 1;
                }
                state = State::Host;
                --p;
                break;
            }

            case State::Host:
            case State::Hostname: {
                // A file URL's host setter goes through FileHost, which empties a "localhost"
                // host.
                if (override && url.file) {
                    state = State::FileHost;
                    --p;
                    break;
                }
                std::ptrdiff_t q = p;
                bool inside_brackets = false;
                const std::uint8_t stop = url.special ? (kStopAlways | kStopSpecial) : kStopAlways;
                // With a hint the scan loop is skipped. When brackets were seen the hint is -1 and
                // the scan runs.
                if (host_end_hint >= 0) q = n;  // skip the scan below
                for (; q < n; ++q) {
                    const std::uint8_t d = kDelim[static_cast<unsigned char>(in[q])] & (stop | kColon | kBracket);
                    if (d == 0) continue;
                    if (d & stop) break;
                    if ((d & kColon) && !inside_brackets) break;
                    // The flag is set by '[' and cleared by ']', so a ':' inside an IPv6 literal
                    // such as "[::1]" does not end the host.
                    if (d & kBracket) inside_brackets = in[q] == '[';
                }
                if (host_end_hint >= 0) {
                    q = host_end_hint;
                    host_end_hint = -1;
                }
                const std::string_view buffer(in + p, static_cast<std::size_t>(q - p));
                // Under an override the host is parsed into host_tmp and swapped in only on
                // success, so a failed setter leaves url.host as it was.
                Buffer& target = override ? host_tmp : url.host;
                if (at(q) == ':') {
                    if (buffer.empty()) return unexpected(ParseError::EmptyHost);
                    // The hostname setter fails when the value carries a port, for example "h:8".
                    if (state_override == State::Hostname) return bail;
                    if (auto r = host_parser(buffer, !url.special, target); !r) return r;
                    if (override) url.host.swap(host_tmp);
                    url.has_host = true;
                    state = State::Port;
                    // Setting p to the ':' makes the Port state start on the first byte after it.
                    p = q;
                } else {
                    if (url.special && buffer.empty()) return unexpected(ParseError::EmptyHost);
                    if (override && buffer.empty() && (url.includes_credentials() || url.port != -1)) return bail;
                    if (auto r = host_parser(buffer, !url.special, target); !r) return r;
                    if (override) url.host.swap(host_tmp);
                    url.has_host = true;
                    if (override) return {};
                    state = State::PathStart;
                    // Setting p = q - 1 makes PathStart reprocess the delimiter that ended the
                    // host, or the end of input.
                    p = q - 1;
                }
                break;
            }

            case State::Port: {
                std::ptrdiff_t q = p;
                std::uint32_t value = 0;
                while (q < n && is_ascii_digit(static_cast<unsigned char>(in[q]))) {
                    value = value * 10 + static_cast<std::uint32_t>(in[q] - '0');
                    // Clamping at 65536 keeps value within uint32 however long the digit run is,
                    // and it still marks the port out of range. For example "99999" and
                    // "99999999999" both become 65536.
                    if (value > 65535) value = 65536;
                    ++q;
                }
                const int cq = at(q);
                // Under an override any byte may follow the digits, so a port setter given
                // "8080abc" takes 8080.
                if (cq == kEof || cq == '/' || cq == '?' || cq == '#' || (url.special && cq == '\\') || override) {
                    if (q > p) {
                        if (value > 65535) return unexpected(ParseError::InvalidPort);
                        const auto port = static_cast<std::int32_t>(value);
                        url.port = port == special_default_port(url.scheme) ? -1 : port;
                        if (override) return {};
                    }
                    if (override) return bail;
                    state = State::PathStart;
                    p = q - 1;
                } else {
                    return unexpected(ParseError::InvalidPort);
                }
                break;
            }

            case State::File:
                // A file URL always has a host, empty unless a host or a file base supplies one.
                set_scheme(url, "file");
                url.has_host = true;
                url.host.clear();
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base != nullptr && is_file_scheme(base->scheme)) {
                    url.has_host = base->has_host;
                    url.host.assign(base->host);
                    url.path.assign(base->path);
                    url.has_query = base->has_query;
                    url.query.assign(base->query);
                    if (c == '?') {
                        start_query();
                    } else if (c == '#') {
                        start_fragment();
                    } else if (c != kEof) {
                        url.has_query = false;
                        url.query.clear();
                        if (!starts_with_windows_drive_letter(rest(p))) shorten_path(url);
                        else url.path.clear();
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base != nullptr && is_file_scheme(base->scheme)) {
                        url.has_host = base->has_host;
                        url.host.assign(base->host);
                        const std::string_view first = first_path_segment(base->path);
                        if (!starts_with_windows_drive_letter(rest(p)) && is_normalized_windows_drive_letter(first)) {
                            url.path.push_back('/');
                            url.path.append(first);
                        }
                    }
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileHost: {
                std::ptrdiff_t q = p;
                while (q < n && in[q] != '/' && in[q] != '\\' && in[q] != '?' && in[q] != '#') ++q;
                const std::string_view buffer(in + p, static_cast<std::size_t>(q - p));
                if (!override && is_windows_drive_letter(buffer)) {
                    // The buffer becomes the first path segment.
                    state = State::Path;
                    seg_start = url.path.size();
                    url.path.push_back('/');
                    url.path.append(buffer);
                    seg_open = true;
                } else if (buffer.empty()) {
                    url.has_host = true;
                    url.host.clear();
                    if (override) return {};
                    state = State::PathStart;
                } else {
                    host_tmp.clear();
                    if (auto r = host_parser(buffer, false, host_tmp); !r) return r;
                    // The host is parsed as a domain (not opaque), and "localhost" is stored as
                    // the empty host.
                    if (std::string_view(host_tmp) == "localhost") host_tmp.clear();
                    url.host.swap(host_tmp);
                    url.has_host = true;
                    if (override) return {};
                    state = State::PathStart;
                }
                // Every branch resumes at the delimiter that ended the host, so the next state
                // reads it.
                p = q - 1;
                break;
            }

            case State::PathStart:
                // A special URL skips one leading '/' or '\\' because Path writes its own '/' for
                // each segment.
                if (url.special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (!override && c == '?') {
                    start_query();
                } else if (!override && c == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/') --p;
                } else if (override && !url.has_host) {
                    url.path.push_back('/');
                }
                break;

            case State::Path: {
                // Opening a segment writes its '/' at once and remembers where it is, so the
                // segment text is everything after seg_start.
                if (!seg_open) {
                    seg_start = url.path.size();
                    url.path.push_back('/');
                    seg_open = true;
                }
                const bool slash = c == '/' || (url.special && c == '\\');
                if (c == kEof || slash || (!override && (c == '?' || c == '#'))) {
                    const std::string_view segment(url.path.data() + seg_start + 1, url.path.size() - seg_start - 1);
                    // For a ".." segment, cutting back to seg_start removes it and shorten_path
                    // removes the segment before it. For example "/a/b/.." at the end becomes
                    // "/a", then "/a/" because a segment not ended by a slash leaves an empty last
                    // segment.
                    if (is_double_dot_segment(segment)) {
                        url.path.resize(seg_start);
                        shorten_path(url);
                        if (!slash) url.path.push_back('/');
                    } else if (is_single_dot_segment(segment)) {
                        url.path.resize(seg_start);
                        if (!slash) url.path.push_back('/');
                    } else if (seg_start == 0 && url.file && is_windows_drive_letter(segment)) {
                        url.path[2] = ':';
                    }
                    // After a slash the next byte opens a new segment. A trailing slash therefore
                    // leads to an empty segment at the end of input, so "/a/" keeps its trailing
                    // '/'.
                    seg_open = false;
                    if (c == '?') start_query();
                    else if (c == '#') start_fragment();
                } else if (kPlain.path[static_cast<unsigned char>(c)]) {
                    // A run of plain bytes is copied in one append. The loop then continues at the
                    // byte that stopped the run.
                    const std::ptrdiff_t q = skip_run(in, p + 1, n, kPlain.path);
                    url.path.append(in + p, static_cast<std::size_t>(q - p));
                    p = q - 1;
                } else {
                    // Encodes one code point and continues after its last byte.
                    p = static_cast<std::ptrdiff_t>(
                            utf8_percent_encode_code_point(input, static_cast<std::size_t>(p), EncodeSet::Path, url.path)) -
                        1;
                }
                break;
            }

            case State::OpaquePath:
                if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c == ' ') {
                    const int next = at(p + 1);
                    if (next == '?' || next == '#') url.path.append("%20");
                    else url.path.push_back(' ');
                } else if (c != kEof) {
                    p = append_plain_or_encoded(input, p, kPlain.opaque_path, EncodeSet::C0Control, url.path);
                }
                break;

            case State::Query:
                // Under an override '#' is ordinary query data. The plain table excludes '#', so
                // it reaches the encoder instead of being copied.
                if ((!override && c == '#') || c == kEof) {
                    if (c == '#') start_fragment();
                } else {
                    // Special URLs use a table that also stops at the apostrophe, so it is encoded
                    // with the special-query set.
                    p = url.special ? append_plain_or_encoded(input, p, kPlain.special_query, EncodeSet::SpecialQuery,
                                                              url.query)
                                    : append_plain_or_encoded(input, p, kPlain.query, EncodeSet::Query, url.query);
                }
                break;

            case State::Fragment:
                // Everything up to the end of input belongs to the fragment.
                if (c != kEof) {
                    p = append_plain_or_encoded(input, p, kPlain.fragment, EncodeSet::Fragment, url.fragment);
                }
                break;
        }
        // Stops right after the end of input has been processed at p == n.
        if (p >= n) break;
    }
    return {};
}

}  // namespace webhost::url::detail
