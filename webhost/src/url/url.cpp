// ParsedUrl: the URL serializer, the URL API's getters and setters, origin,
// and the parse entry points.
#include <charconv>
#include <cstring>

#include "url/url_internal.hpp"

namespace webhost::url {

using detail::UrlRecord;
using detail::UrlView;

// Slices each component out of href_ by the stored offsets without copying, so the view is only
// valid while the URL's text is. The layout is scheme ':' then optionally "//", [username [':'
// password] '@'], host and [':' port], then an optional "/." and the path, ['?' query] and ['#'
// fragment].
UrlView UrlBuilder::view(const ParsedUrl& u) {
    UrlView v;
    const std::string_view h = u.href_;
    v.scheme = h.substr(0, u.scheme_end_);
    v.has_host = u.has_host_;
    if (u.has_host_) {
        // Skips the ':' and the "//" after the scheme.
        const std::size_t user_start = u.scheme_end_ + 3;
        if (u.host_start_ > user_start) {  // credentials, then '@'
            v.username = h.substr(user_start, u.username_end_ - user_start);
            if (u.username_end_ + 1 < u.host_start_) {
                v.password = h.substr(u.username_end_ + 1, u.host_start_ - 1 - (u.username_end_ + 1));
            }
        }
        v.host = h.substr(u.host_start_, u.host_end_ - u.host_start_);
    }
    v.port = u.port_;
    // The path runs to whichever comes first of the query start, the fragment start or the end.
    const std::size_t path_end = u.query_start_ != UINT32_MAX      ? u.query_start_
                                 : u.fragment_start_ != UINT32_MAX ? u.fragment_start_
                                                                   : h.size();
    v.path = h.substr(u.path_start_, path_end - u.path_start_);
    v.opaque_path = u.has_opaque_path_;
    if (u.query_start_ != UINT32_MAX) {
        v.has_query = true;
        const std::size_t end = u.fragment_start_ != UINT32_MAX ? u.fragment_start_ : h.size();
        // The stored start points at '?', so the query begins one byte later; the fragment below
        // skips its '#' the same way.
        v.query = h.substr(u.query_start_ + 1, end - u.query_start_ - 1);
    }
    if (u.fragment_start_ != UINT32_MAX) {
        v.has_fragment = true;
        v.fragment = h.substr(u.fragment_start_ + 1);
    }
    return v;
}

// Copies the view into the owned record that the parser edits, and derives the file and special
// flags from the scheme.
void UrlBuilder::load(const ParsedUrl& u, UrlRecord& out) {
    const UrlView v = view(u);
    out.scheme.assign(v.scheme);
    out.username.assign(v.username);
    out.password.assign(v.password);
    out.host.assign(v.host);
    out.path.assign(v.path);
    out.query.assign(v.query);
    out.fragment.assign(v.fragment);
    out.port = v.port;
    out.has_host = v.has_host;
    out.opaque_path = v.opaque_path;
    out.has_query = v.has_query;
    out.has_fragment = v.has_fragment;
    out.file = detail::is_file_scheme(out.scheme);
    out.special = is_special_scheme(out.scheme);
}

namespace {

// A path that starts with an empty segment would read as a host: "/." keeps
// it a path.
bool needs_dot_prefix(const UrlRecord& url) {
    return !url.has_host && !url.opaque_path && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/';
}

// Writes the decimal port into buf and returns its length, or 0 when there is no host or the port
// is below zero.
std::size_t port_text(const UrlRecord& url, char (&buf)[8]) {
    if (!url.has_host || url.port < 0) return 0;
    return static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, url.port).ptr - buf);
}

}  // namespace

// Must count exactly the bytes that store writes, since store sizes href_ from it and writes
// through a raw pointer with no bounds check.
std::size_t UrlBuilder::serialized_size(const UrlRecord& url) {
    char port_buf[8];
    const std::size_t port_len = port_text(url, port_buf);
    const bool credentials = url.has_host && url.includes_credentials();
    std::size_t size = url.scheme.size() + 1;
    if (url.has_host) {
        size += 2 + url.host.size();
        // Counts the username, then ':' and the password only when the password is non-empty, then
        // '@'.
        if (credentials) size += url.username.size() + (url.password.empty() ? 0 : 1 + url.password.size()) + 1;
        if (port_len) size += 1 + port_len;
    }
    if (needs_dot_prefix(url)) size += 2;
    size += url.path.size();
    if (url.has_query) size += 1 + url.query.size();
    if (url.has_fragment) size += 1 + url.fragment.size();
    return size;
}

Expected<void, ParseError> UrlBuilder::store(const UrlRecord& url, ParsedUrl& out) {
    char port_buf[8];
    const std::size_t port_len = port_text(url, port_buf);
    const bool credentials = url.has_host && url.includes_credentials();
    const bool dot_prefix = needs_dot_prefix(url);
    const std::size_t size = serialized_size(url);
    // Offsets are 32-bit and UINT32_MAX marks an absent query or fragment, so the whole text must
    // stay below it.
    if (size >= UINT32_MAX) return unexpected(ParseError::Overflow);

    // One allocation, then the parts copied in through a cursor.
    std::string& h = out.href_;
    h.clear();
    h.resize(size);
    char* const begin = h.data();
    char* w = begin;
    auto put = [&w](std::string_view part) {
        if (part.empty()) return;  // an empty part may have no storage at all
        std::memcpy(w, part.data(), part.size());
        w += part.size();
    };
    auto pos = [&] { return static_cast<std::uint32_t>(w - begin); };
    put(url.scheme);
    // Each offset is taken as the cursor passes, so view can slice the same parts back out later.
    out.scheme_end_ = pos();
    *w++ = ':';
    out.has_host_ = url.has_host;
    if (url.has_host) {
        *w++ = '/';
        *w++ = '/';
        if (credentials) {
            put(url.username);
            out.username_end_ = pos();
            if (!url.password.empty()) {
                *w++ = ':';
                put(url.password);
            }
            *w++ = '@';
        } else {
            // Without credentials both offsets sit right after "//", which view reads as no
            // username or password.
            out.username_end_ = pos();
        }
        out.host_start_ = pos();
        put(url.host);
        out.host_end_ = pos();
        if (port_len) {
            *w++ = ':';
            put(std::string_view(port_buf, port_len));
        }
        out.port_ = url.port;
    } else {
        // Without a host the three offsets collapse onto the position after ':', and the port is
        // marked absent.
        out.username_end_ = out.host_start_ = out.host_end_ = pos();
        out.port_ = -1;
    }
    if (dot_prefix) {
        *w++ = '/';
        *w++ = '.';
    }
    // path_start_ is taken after the "/." prefix, so pathname never includes it.
    out.path_start_ = pos();
    put(url.path);
    out.has_opaque_path_ = url.opaque_path;
    out.query_start_ = UINT32_MAX;
    if (url.has_query) {
        out.query_start_ = pos();
        *w++ = '?';
        put(url.query);
    }
    out.fragment_start_ = UINT32_MAX;
    if (url.has_fragment) {
        out.fragment_start_ = pos();
        *w++ = '#';
        put(url.fragment);
    }
    return {};
}

namespace detail {
namespace {

// The parser's working record, reused so that parsing allocates only the
// result's text.
UrlRecord& scratch_record() {
    // One record per thread, cleared on every call, so a reference from one call is emptied by the
    // next call on the same thread.
    thread_local UrlRecord record;
    record.clear();
    return record;
}

}  // namespace
}  // namespace detail

using detail::State;

std::string_view error_name(ParseError e) {
    switch (e) {
        case ParseError::EmptyHost: return "EmptyHost";
        case ParseError::IdnaError: return "IdnaError";
        case ParseError::InvalidPort: return "InvalidPort";
        case ParseError::InvalidIpv4Address: return "InvalidIpv4Address";
        case ParseError::InvalidIpv6Address: return "InvalidIpv6Address";
        case ParseError::InvalidDomainCharacter: return "InvalidDomainCharacter";
        case ParseError::RelativeUrlWithoutBase: return "RelativeUrlWithoutBase";
        case ParseError::RelativeUrlWithCannotBeABaseBase: return "RelativeUrlWithCannotBeABaseBase";
        case ParseError::Overflow: return "Overflow";
    }
    return "Unknown";
}

bool is_special_scheme(std::string_view scheme) {
    // A scheme is special when it has a default port or is the file scheme.
    return detail::special_default_port(scheme) != -1 || detail::is_file_scheme(scheme);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    const std::int32_t p = detail::special_default_port(scheme);
    if (p < 0) return std::nullopt;
    return static_cast<std::uint16_t>(p);
}

Expected<ParsedUrl, ParseError> parse(std::string_view input, const ParsedUrl* base) {
    UrlRecord& record = detail::scratch_record();
    if (base != nullptr) {
        // The base is read through a view into its own href_.
        const detail::UrlView base_view = UrlBuilder::view(*base);
        if (auto r = detail::basic_url_parser(input, &base_view, record); !r) return unexpected(r.error());
    } else if (auto r = detail::basic_url_parser(input, nullptr, record); !r) {
        return unexpected(r.error());
    }
    ParsedUrl url;
    // store fails only with Overflow, when the serialized text would reach UINT32_MAX.
    if (auto r = UrlBuilder::store(record, url); !r) return unexpected(r.error());
    return url;
}

bool can_parse(std::string_view input, const ParsedUrl* base) {
    UrlRecord& record = detail::scratch_record();
    if (base != nullptr) {
        const detail::UrlView base_view = UrlBuilder::view(*base);
        if (!detail::basic_url_parser(input, &base_view, record)) return false;
    } else if (!detail::basic_url_parser(input, nullptr, record)) {
        return false;
    }
    // Applies the same size check as store without building the text.
    return UrlBuilder::serialized_size(record) < UINT32_MAX;
}

// ---- getters --------------------------------------------------------------

std::string_view ParsedUrl::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
std::string_view ParsedUrl::protocol() const { return std::string_view(href_).substr(0, scheme_end_ + 1); }
bool ParsedUrl::is_special() const noexcept { return is_special_scheme(scheme()); }
bool ParsedUrl::has_host() const noexcept { return has_host_; }
bool ParsedUrl::has_opaque_path() const noexcept { return has_opaque_path_; }
bool ParsedUrl::has_query() const noexcept { return query_start_ != UINT32_MAX; }
bool ParsedUrl::has_fragment() const noexcept { return fragment_start_ != UINT32_MAX; }

std::string_view ParsedUrl::username() const { return UrlBuilder::view(*this).username; }
std::string_view ParsedUrl::password() const { return UrlBuilder::view(*this).password; }

std::string_view ParsedUrl::host() const {
    if (!has_host_) return {};
    // hostname, then ":port" when there is one: up to the path.
    return std::string_view(href_).substr(host_start_, path_start_ - host_start_);
}

std::string_view ParsedUrl::hostname() const {
    if (!has_host_) return {};
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::string_view ParsedUrl::port() const {
    if (port_ < 0) return {};
    // The port text lies between the ':' at host_end_ and the start of the path.
    return std::string_view(href_).substr(host_end_ + 1, path_start_ - host_end_ - 1);
}

std::optional<std::uint16_t> ParsedUrl::port_number() const {
    if (port_ < 0) return std::nullopt;
    return static_cast<std::uint16_t>(port_);
}

std::string_view ParsedUrl::pathname() const { return UrlBuilder::view(*this).path; }

std::string_view ParsedUrl::search() const {
    const std::string_view q = UrlBuilder::view(*this).query;
    if (q.empty()) return {};
    return std::string_view(href_).substr(query_start_, q.size() + 1);
}

std::string_view ParsedUrl::hash() const {
    const std::string_view f = UrlBuilder::view(*this).fragment;
    if (f.empty()) return {};
    // As with search, an empty fragment gives ""; otherwise the result runs from '#' to the end.
    return std::string_view(href_).substr(fragment_start_);
}

std::string ParsedUrl::origin() const {
    const std::string_view s = scheme();
    // A blob URL takes the origin of the URL in its path, and only when that URL is http or https;
    // anything else gives "null".
    if (s == "blob") {
        auto inner = parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return "null";
    }
    // These schemes serialize as the scheme, "://" and the hostname, plus ':' and the port when
    // the URL stores one.
    if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
        std::string out;
        out.reserve(scheme_end_ + 3 + (host_end_ - host_start_) + 6);
        out.append(s);
        out.append("://");
        out.append(hostname());
        if (port_ >= 0) {
            out.push_back(':');
            out.append(port());
        }
        return out;
    }
    return "null";
}

// ---- setters ----------------------------------------------------------------

namespace {

// Runs `step` on the URL's record and writes the record back. The setter
// reports whether the URL was taken up: its steps ran to the end, or they
// changed the URL before they stopped.
template <class Step>
bool run_setter(ParsedUrl& self, Step step) {
    if (self.href().empty()) return false;  // a default-constructed ParsedUrl is no URL
    UrlRecord record;
    UrlBuilder::load(self, record);
    const bool ok = step(record);
    ParsedUrl updated;
    // When the record's text would overflow, the URL stays as it was.
    if (!UrlBuilder::store(record, updated)) return false;
    // Comparing the rebuilt URL with the old one lets a step that changed some parts and then
    // stopped still report true.
    const bool changed = !(updated == self);
    if (changed) self = std::move(updated);
    return ok || changed;
}

}  // namespace

// A failed parse leaves the URL untouched and returns false.
bool ParsedUrl::set_href(std::string_view value) {
    auto parsed = parse(value);
    if (!parsed) return false;
    *this = std::move(*parsed);
    return true;
}

bool ParsedUrl::set_protocol(std::string_view value) {
    // The appended ':' ends the scheme for the scheme-start state, so "https" is parsed as
    // "https:".
    const std::string input = std::string(value) + ":";
    return run_setter(*this, [&](UrlRecord& r) {
        return detail::basic_url_parser(input, nullptr, r, State::SchemeStart).has_value();
    });
}

bool ParsedUrl::set_username(std::string_view value) {
    return run_setter(*this, [&](UrlRecord& r) {
        // Returning false before any edit leaves the record unchanged, so the URL stays the same
        // and the setter reports false.
        if (r.cannot_have_username_password_port()) return false;
        r.username.clear();
        detail::utf8_percent_encode_append(value, EncodeSet::Userinfo, r.username);
        return true;
    });
}

bool ParsedUrl::set_password(std::string_view value) {
    return run_setter(*this, [&](UrlRecord& r) {
        if (r.cannot_have_username_password_port()) return false;
        r.password.clear();
        detail::utf8_percent_encode_append(value, EncodeSet::Userinfo, r.password);
        return true;
    });
}

bool ParsedUrl::set_host(std::string_view value) {
    return run_setter(*this, [&](UrlRecord& r) {
        // A URL with an opaque path keeps its host; the setter reports false.
        if (r.opaque_path) return false;
        return detail::basic_url_parser(value, nullptr, r, State::Host).has_value();
    });
}

bool ParsedUrl::set_hostname(std::string_view value) {
    return run_setter(*this, [&](UrlRecord& r) {
        if (r.opaque_path) return false;
        return detail::basic_url_parser(value, nullptr, r, State::Hostname).has_value();
    });
}

bool ParsedUrl::set_port(std::string_view value) {
    return run_setter(*this, [&](UrlRecord& r) {
        if (r.cannot_have_username_password_port()) return false;
        if (value.empty()) {
            // An empty value removes the port.
            r.port = -1;
            return true;
        }
        return detail::basic_url_parser(value, nullptr, r, State::Port).has_value();
    });
}

bool ParsedUrl::set_pathname(std::string_view value) {
    return run_setter(*this, [&](UrlRecord& r) {
        if (r.opaque_path) return false;
        // The old path is cleared, so the parse starts from an empty path.
        r.path.clear();
        return detail::basic_url_parser(value, nullptr, r, State::PathStart).has_value();
    });
}

namespace {

// The search and hash setters: an empty value removes the part; otherwise
// one leading `prefix` is dropped and the rest parsed in `state`.
bool set_query_or_fragment(ParsedUrl& url, std::string_view value, char prefix, bool UrlRecord::*has,
                           detail::Buffer UrlRecord::*part, State state) {
    return run_setter(url, [&](UrlRecord& r) {
        (r.*part).clear();
        if (value.empty()) {
            r.*has = false;
            return true;
        }
        r.*has = true;
        const std::string_view input = value.front() == prefix ? value.substr(1) : value;
        return detail::basic_url_parser(input, nullptr, r, state).has_value();
    });
}

}  // namespace

bool ParsedUrl::set_search(std::string_view value) {
    // The flag and the text are passed as member pointers, so one routine serves both the search
    // and hash setters.
    return set_query_or_fragment(*this, value, '?', &UrlRecord::has_query, &UrlRecord::query, State::Query);
}

bool ParsedUrl::set_hash(std::string_view value) {
    return set_query_or_fragment(*this, value, '#', &UrlRecord::has_fragment, &UrlRecord::fragment, State::Fragment);
}

}  // namespace webhost::url
