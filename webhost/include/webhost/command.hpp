// Command requests from page scripts, and their replies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webhost/acl.hpp"
#include "webhost/app.hpp"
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

using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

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
