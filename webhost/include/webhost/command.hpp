// Command requests from page scripts, and their replies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webhost/acl.hpp"
#include "webhost/app.hpp"
#include "webhost/expected.hpp"
#include "webhost/function.hpp"

namespace webhost {

// Success carries a JSON value (null for no value); failure a JSON value too,
// usually a text, that the page receives in the rejection.
struct CommandResult {
    bool ok = true;
    nlohmann::json value;

    static CommandResult success(nlohmann::json v = nullptr) { return {true, std::move(v)}; }
    static CommandResult failure(std::string text) { return {false, std::move(text)}; }
};

// The deepest nesting of arrays and objects a payload may hold.
inline constexpr std::size_t max_payload_depth = 512;

// A command's arguments as the page sent them: JSON, or raw bytes. A page's
// payload arrives as text and is read on first use, on the thread that reads
// it (a command task's worker), never on the event loop; the result is kept.
// Copies share the text and what was read from it.
class Payload {
public:
    // An empty JSON object.
    Payload();
    Payload(nlohmann::json value);
    Payload(std::vector<std::uint8_t> bytes);

    // JSON text as the page sent it; `owner`, when given, keeps `text`
    // alive for as long as the payload needs it.
    static Payload json_text(std::string text);
    static Payload json_text(std::string_view text, std::shared_ptr<const void> owner);
    // Raw bytes as UTF-8 text of the code points 0 to 255, one per byte.
    static Payload byte_text(std::string text);
    static Payload byte_text(std::string_view text, std::shared_ptr<const void> owner);
    // A payload the call carried in a form that cannot be read (not text, a
    // lone surrogate): reading it gives `error`, as reading faulty text would.
    static Payload unreadable(bool bytes, std::string error);

    bool is_bytes() const noexcept;
    // The JSON value, or why the text holds none (not JSON, nested deeper
    // than max_payload_depth); null for a bytes payload.
    Expected<const nlohmann::json*, std::string> json() const;
    // The bytes, or why the text holds none (an element that is not a byte);
    // null for a JSON payload.
    Expected<const std::vector<std::uint8_t>*, std::string> bytes() const;

private:
    struct State;
    explicit Payload(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
};

// Parses JSON text iteratively, refusing more than max_payload_depth levels
// of nesting: what a page sends never makes anything recurse deeper.
Expected<nlohmann::json, std::string> parse_payload_json(std::string_view text);
// Reads bytes from UTF-8 text of the code points 0 to 255.
Expected<std::vector<std::uint8_t>, std::string> decode_byte_text(std::string_view text);

struct CommandMessage {
    WebviewHandle webview;
    std::map<std::string, std::string> headers;
    std::string name;
    Payload payload;
};

// Holds the reply callback until the reply is sent: a request is answered at
// most once, whichever thread answers.
class ReplySlot {
public:
    explicit ReplySlot(UniqueFunction<void(CommandResult)> send) : send_(std::move(send)) {}
    // False when the request was answered already.
    bool reply(CommandResult result) {
        UniqueFunction<void(CommandResult)> send;
        {
            std::lock_guard lock(mu_);
            send = std::move(send_);
        }
        if (!send) return false;
        send(std::move(result));
        return true;
    }

private:
    std::mutex mu_;
    UniqueFunction<void(CommandResult)> send_;
};

struct ReplyChannel {
    WebviewHandle webview;
    std::string name;
    std::shared_ptr<ReplySlot> slot;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
};

struct CommandRequest {
    CommandMessage message;
    ReplyChannel reply;
    // The grant entries that matched this call.
    std::optional<std::vector<ResolvedCommandEntry>> access;
};

}  // namespace webhost
