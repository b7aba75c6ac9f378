// Command payloads: the page's text, read on first use.
#include <mutex>

#include "webhost/command.hpp"

namespace webhost {
namespace {

using Json = nlohmann::json;

// Builds the value as the library's own reader does, but stops at the first
// level of nesting beyond the bound, before anything recursive sees it.
class BoundedReader {
public:
    // false turns off exceptions in the DOM builder, so malformed text reaches parse_error and
    // ends the parse with false instead of throwing.
    explicit BoundedReader(Json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
    bool string(Json::string_t& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    // Each object or array start adds one level. Past max_payload_depth it returns false, which
    // aborts the parse before the DOM builder gets that container.
    bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
    bool key(Json::string_t& k) { return dom_.key(k); }
    bool end_object() {
        // Decrementing on each close keeps depth_ at the current nesting, so sibling containers do
        // not add up.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        // The library's own prefix ("[json.exception.parse_error.101] ") says nothing to a page.
        if (auto at = error_.find("] "); error_.compare(0, 1, "[") == 0 && at != std::string::npos)
            error_.erase(0, at + 2);
        return false;
    }

    const std::string& error() const { return error_; }
    bool too_deep() const { return too_deep_; }

private:
    bool deeper() {
        if (++depth_ <= max_payload_depth) return true;
        too_deep_ = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::string error_;
};

}  // namespace

Expected<Json, std::string> parse_payload_json(std::string_view text) {
    Json value;
    bool complete = false;
    std::string error;
    {
        BoundedReader reader(value);
        complete = Json::sax_parse(text, &reader);
        // Depth is checked first: an abort from deeper() makes sax_parse return false without
        // calling parse_error, leaving reader.error() empty.
        if (reader.too_deep())
            error = "the payload is nested deeper than " + std::to_string(max_payload_depth) + " levels";
        else if (!complete)
            error = "the payload is not valid JSON: " + reader.error();
    }
    if (!complete || !error.empty()) return unexpected(std::move(error));
    return value;
}

// Each output byte is written as one character U+0000..U+00FF in UTF-8, either as plain ASCII or
// as a two-byte sequence led by 0xC2 or 0xC3. Anything else fails, naming the output index: "ab"
// followed by 0xE2 reports element 2.
Expected<std::vector<std::uint8_t>, std::string> decode_byte_text(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // Example: C3 BF gives (0x03 << 6) | 0x3F = 0xFF. A lead of C2 covers 0x80..0xBF and
            // C3 covers 0xC0..0xFF.
            out.push_back(static_cast<std::uint8_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F)));
            i += 2;
        } else {
            return unexpected("element " + std::to_string(out.size()) + " of the bytes payload is not a byte");
        }
    }
    return out;
}

// Shared by every copy of a Payload through s_, so the text is read once for all of them.
struct Payload::State {
    bool bytes = false;
    std::string_view text;
    std::shared_ptr<const void> owner;  // keeps `text` alive until it is read
    std::once_flag once;
    // What the text holds, once read.
    Json json;
    std::vector<std::uint8_t> raw;
    std::string error;

    void read() {
        // The first json() or bytes() call, from any thread, does the read; concurrent callers
        // wait for it and then see the same result.
        std::call_once(once, [this] {
            if (bytes) {
                auto r = decode_byte_text(text);
                if (r) raw = std::move(*r);
                else error = std::move(r).error();
            } else {
                auto r = parse_payload_json(text);
                if (r) json = std::move(*r);
                else error = std::move(r).error();
            }
            // After reading, the view and its owner are dropped so the source buffer can be freed.
            // Only json, raw or error remain.
            text = {};
            owner.reset();
        });
    }
};

// A default payload is an empty JSON object.
Payload::Payload() : Payload(Json::object()) {}

Payload::Payload(Json value) : s_(std::make_shared<State>()) {
    s_->json = std::move(value);
    // Running once with an empty lambda marks the value as already read, so read() never parses
    // the empty text.
    std::call_once(s_->once, [] {});
}

Payload::Payload(std::vector<std::uint8_t> bytes) : s_(std::make_shared<State>()) {
    s_->bytes = true;
    s_->raw = std::move(bytes);
    std::call_once(s_->once, [] {});
}

Payload Payload::json_text(std::string_view text, std::shared_ptr<const void> owner) {
    auto s = std::make_shared<State>();
    s->text = text;
    s->owner = std::move(owner);
    return Payload(std::move(s));
}

Payload Payload::byte_text(std::string_view text, std::shared_ptr<const void> owner) {
    // The kind is flipped before any read, so the first read decodes the text as bytes.
    Payload p = json_text(text, std::move(owner));
    p.s_->bytes = true;
    return p;
}

Payload Payload::json_text(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    // The shared string owns the characters the view points at, and it converts to the untyped
    // owner that keeps them alive.
    return json_text(*owned, owned);
}

Payload Payload::byte_text(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    return byte_text(*owned, owned);
}

// once is consumed with the error already set, so every json() or bytes() of the matching kind
// reports it.
Payload Payload::unreadable(bool bytes, std::string error) {
    auto s = std::make_shared<State>();
    s->bytes = bytes;
    s->error = std::move(error);
    std::call_once(s->once, [] {});
    return Payload(std::move(s));
}

bool Payload::is_bytes() const noexcept { return s_->bytes; }

Expected<const Json*, std::string> Payload::json() const {
    // Asking for the other kind is not an error: it succeeds with a null pointer, so callers must
    // check for null or test is_bytes first.
    if (s_->bytes) return static_cast<const Json*>(nullptr);
    s_->read();
    if (!s_->error.empty()) return unexpected(s_->error);
    return &s_->json;
}

Expected<const std::vector<std::uint8_t>*, std::string> Payload::bytes() const {
    if (!s_->bytes) return static_cast<const std::vector<std::uint8_t>*>(nullptr);
    s_->read();
    if (!s_->error.empty()) return unexpected(s_->error);
    return &s_->raw;
}

}  // namespace webhost
