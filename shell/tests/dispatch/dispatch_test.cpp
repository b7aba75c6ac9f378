// dispatch_command and the three commands, fed requests directly on a real
// application: which names it takes, that it answers before the command
// runs, and what a command answers once the event loop has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include "lib.hpp"
#include "webhost/app.hpp"
#include "webhost/command.hpp"

namespace {

using webhost::CommandRequest;
using webhost::CommandResult;

// Collects the replies of requests, from whatever thread they come.
struct Replies {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<CommandResult> got;

    std::shared_ptr<webhost::ReplySlot> slot() {
        return std::make_shared<webhost::ReplySlot>([this](CommandResult r) {
            std::lock_guard l(mu);
            got.push_back(std::move(r));
            cv.notify_all();
        });
    }
    bool wait_for(std::size_t n) {
        std::unique_lock l(mu);
        return cv.wait_for(l, std::chrono::seconds(60), [&] { return got.size() >= n; });
    }
};

CommandRequest request(const webhost::WebviewHandle& view, std::string name, nlohmann::json payload,
                       std::shared_ptr<webhost::ReplySlot> slot) {
    return CommandRequest{webhost::CommandMessage{view, {}, name, std::move(payload)},
                          webhost::ReplyChannel{view, name, std::move(slot), 0, 0}, std::nullopt};
}

// Names the handler must refuse: the test is exact, byte for byte and
// case-sensitive. Each edit is made to each of the three names.
std::vector<std::string> near_misses() {
    using Edit = std::string (*)(std::string);
    static constexpr Edit edits[] = {
        // one upper-case letter, first or last
        [](std::string s) { s.front() = static_cast<char>(std::toupper(s.front())); return s; },
        [](std::string s) { s.back() = static_cast<char>(std::toupper(s.back())); return s; },
        // a trailing blank; the last letter missing; one letter more
        [](std::string s) { return s + ' '; },
        [](std::string s) { s.pop_back(); return s; },
        [](std::string s) { return s + 'x'; },
        // another first byte; another last byte
        [](std::string s) { s.front() = 'x'; return s; },
        [](std::string s) { s.back() = 'x'; return s; },
    };
    std::vector<std::string> names = {"", "plugin:app|version"};
    for (const char* command : {"open_embedded", "resize_embedded", "close_embedded"})
        for (Edit edit : edits) names.push_back(edit(command));
    return names;
}

webhost::App make_app() {
    webhost::AppContext ctx;
    webhost::WindowConfig w;
    w.label = "main";
    w.url = webhost::AppAssetPath{"index.html"};
    ctx.config.app.windows.push_back(std::move(w));
    auto app = webhost::AppBuilder::default_builder().build(std::move(ctx));
    if (!app) throw std::runtime_error(app.error().text);
    return std::move(*app);
}

TEST(DispatchCommand, TakesExactlyTheThreeNames) {
    auto app = make_app();
    Replies replies;
    std::thread closer;
    app.run_return([&](webhost::RunEvent e) {
        if (e != webhost::RunEvent::Ready) return;
        auto view = app.get_window("main")->find_webview("main");
        ASSERT_TRUE(view.has_value());
        for (const std::string& name : near_misses())
            EXPECT_FALSE(korv::dispatch_command(request(*view, name, nlohmann::json::object(), replies.slot())))
                << '"' << name << '"';
        {
            std::lock_guard l(replies.mu);
            EXPECT_TRUE(replies.got.empty()) << "the handler never replies to a request it did not take";
        }
        // Taken, and answered true before the command has run: a wrong
        // argument is answered later, by the command.
        EXPECT_TRUE(korv::dispatch_command(request(*view, "open_embedded", {{"x", 1}}, replies.slot())));
        EXPECT_TRUE(korv::dispatch_command(request(*view, "resize_embedded", nullptr, replies.slot())));
        EXPECT_TRUE(korv::dispatch_command(request(*view, "close_embedded", "bytes or anything", replies.slot())));
        closer = std::thread([&] {
            replies.wait_for(3);
            app.exit(0);
        });
    });
    closer.join();
    ASSERT_TRUE(replies.wait_for(3));
    std::vector<std::string> texts;
    for (auto& r : replies.got) texts.push_back(r.ok ? "null" : r.value.get<std::string>());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "invalid args `url` for command `open_embedded`: command open_embedded missing required key url",
                         "invalid args `x` for command `resize_embedded`: command resize_embedded missing required key x",
                         "null"}));
}

TEST(DispatchCommand, CommandsRejectOnceTheEventLoopHasEnded) {
    auto app = make_app();
    std::optional<webhost::WebviewHandle> view;
    app.run_return([&](webhost::RunEvent e) {
        if (e != webhost::RunEvent::Ready) return;
        view = app.get_window("main")->find_webview("main");
        app.exit(0);
    });
    ASSERT_TRUE(view.has_value());
    Replies replies;
    const nlohmann::json rect = {{"url", "https://korvaleth.com/r"}, {"x", 0}, {"y", 0}, {"w", 10}, {"h", 10}};
    ASSERT_TRUE(korv::dispatch_command(request(*view, "open_embedded", rect, replies.slot())));
    ASSERT_TRUE(korv::dispatch_command(request(*view, "resize_embedded", rect, replies.slot())));
    ASSERT_TRUE(korv::dispatch_command(request(*view, "close_embedded", nullptr, replies.slot())));
    ASSERT_TRUE(replies.wait_for(3));
    for (auto& r : replies.got) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, "runtime error: failed to send message to the webview");
    }
}

}  // namespace
