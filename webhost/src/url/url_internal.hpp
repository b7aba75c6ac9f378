// Internal pieces of the URL parser shared by its translation units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <string>
#include <string_view>

#include "text/ascii.hpp"
#include "webhost/url.hpp"

namespace webhost::url::detail {

// ---- output buffers -----------------------------------------------------
// A growable byte buffer with inline appends. The parser's scratch record
// keeps its capacity from one URL to the next, so appends rarely allocate.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data_); }

    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    operator std::string_view() const noexcept { return {data_, size_}; }
    char& operator[](std::size_t i) noexcept { return data_[i]; }
    char operator[](std::size_t i) const noexcept { return data_[i]; }
    char back() const noexcept { return data_[size_ - 1]; }

    void clear() noexcept { size_ = 0; }
    void push_back(char c) {
        if (size_ == cap_) grow(1);
        data_[size_++] = c;
    }
    void append(const char* p, std::size_t n) {
        if (n == 0) return;
        if (cap_ - size_ < n) grow(n);
        std::memcpy(data_ + size_, p, n);
        size_ += n;
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    void assign(std::string_view s) {
        size_ = 0;
        append(s);
    }
    // Shrinks, or grows leaving the new bytes for the caller to write.
    void resize(std::size_t n) {
        if (n > cap_) grow(n - size_);
        size_ = n;
    }
    std::size_t rfind(char c) const noexcept {
        for (std::size_t i = size_; i > 0; --i) {
            if (data_[i - 1] == c) return i - 1;
        }
        return std::string_view::npos;
    }
    void swap(Buffer& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(cap_, o.cap_);
    }

private:
    void grow(std::size_t extra) {
        std::size_t cap = cap_ < 32 ? 32 : cap_ * 2;
        while (cap - size_ < extra) cap *= 2;
        void* p = std::realloc(data_, cap);
        if (p == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        cap_ = cap;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

// ---- code point classes -------------------------------------------------
using text::ascii_lower;
using text::hex_value;
using text::is_ascii_alpha;
using text::is_ascii_alphanumeric;
using text::is_ascii_digit;
using text::is_ascii_hex_digit;

// ---- percent-encode sets ------------------------------------------------
// One bit per set: table()[byte] & bit(set) says whether the byte is in it.
// Every byte >= 0x80 is in every set.
constexpr std::uint8_t set_bit(EncodeSet s) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(s)); }
const std::uint8_t* encode_set_table() noexcept;

inline bool in_encode_set(unsigned char c, EncodeSet s) { return (encode_set_table()[c] & set_bit(s)) != 0; }

// "UTF-8 percent-encode" the code point whose UTF-8 sequence starts at
// input[i] (ASCII or not) and append the result; returns the index after the
// sequence. An ill-formed sequence stands for U+FFFD.
std::size_t utf8_percent_encode_code_point(std::string_view input, std::size_t i, EncodeSet set, Buffer& out);
// The same for a whole string.
void utf8_percent_encode_append(std::string_view input, EncodeSet set, Buffer& out);
void percent_decode_append(std::string_view input, Buffer& out);

// ---- hosts --------------------------------------------------------------
// Host parser: appends the serialised host to out on success (out is left as
// it was on failure).
Expected<void, ParseError> host_parser(std::string_view input, bool is_opaque, Buffer& out);
Expected<void, ParseError> opaque_host_parser(std::string_view input, Buffer& out);
Expected<void, ParseError> ipv4_parser(std::string_view input, Buffer& out);
Expected<void, ParseError> ipv6_parser(std::string_view input, Buffer& out);
bool ends_in_a_number(std::string_view input);
void ipv4_serializer(std::uint32_t address, Buffer& out);
void ipv6_serializer(const std::uint16_t (&address)[8], Buffer& out);
// Domain to ASCII of the URL Standard (beStrict false), appending to out.
Expected<void, ParseError> domain_to_ascii_append(std::string_view domain, Buffer& out);

constexpr bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- URL records --------------------------------------------------------
// The URL record of the standard. The path is kept serialised: a list path
// is "/seg1/seg2" (each segment led by '/', the empty list is ""), an
// opaque path is its text.
struct UrlRecord {
    Buffer scheme;
    Buffer username;
    Buffer password;
    Buffer host;  // serialised; meaningful when has_host
    Buffer path;
    Buffer query;
    Buffer fragment;
    std::int32_t port = -1;
    bool has_host = false;
    bool opaque_path = false;
    bool has_query = false;
    bool has_fragment = false;
    bool special = false;  // derived from scheme, as is file
    bool file = false;

    void clear() {
        scheme.clear(); username.clear(); password.clear(); host.clear();
        path.clear(); query.clear(); fragment.clear();
        port = -1;
        has_host = opaque_path = has_query = has_fragment = special = file = false;
    }
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
    bool cannot_have_username_password_port() const {
        return !has_host || host.empty() || file;
    }
};

// Read-only view of a parsed URL's components, as the parser needs a base.
struct UrlView {
    std::string_view scheme, username, password, host, path, query, fragment;
    std::int32_t port = -1;
    bool has_host = false, opaque_path = false, has_query = false, has_fragment = false;
};

enum class State : std::uint8_t {
    None,  // no state override
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
    RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
    Hostname, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// The basic URL parser. Without a state override `url` must be cleared and
// receives the new URL; with one, `url` is modified in place.
Expected<void, ParseError> basic_url_parser(std::string_view input, const UrlView* base, UrlRecord& url,
                                            State state_override = State::None);

std::int32_t special_default_port(std::string_view scheme);  // -1 when none

inline bool is_file_scheme(std::string_view s) { return s.size() == 4 && std::memcmp(s.data(), "file", 4) == 0; }

}  // namespace webhost::url::detail

namespace webhost::url {

// Access to ParsedUrl's layout.
struct UrlBuilder {
    static detail::UrlView view(const ParsedUrl& u);
    static void load(const ParsedUrl& u, detail::UrlRecord& out);
    // URL serializer: writes the record into `out`. Fails with Overflow when
    // the text would not fit the 32-bit offsets.
    static Expected<void, ParseError> store(const detail::UrlRecord& url, ParsedUrl& out);
    static std::size_t serialized_size(const detail::UrlRecord& url);
};

}  // namespace webhost::url
