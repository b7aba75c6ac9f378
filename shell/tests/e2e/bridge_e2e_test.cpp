// The command bridge against hostile pages, end to end in real web views: a
// page of a site with no rights (shown in the reader view) that navigates
// away while it keeps calling, raw messages that no page library would send,
// and floods of large ones. Nothing is granted that the sending document
// does not hold, every call is answered, and the main page keeps its rights.
//
// The shell runs with a profile of its own whose system handler for links
// and folders only records what it is asked to open: nothing may reach it.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "shell_suite.hpp"

using namespace std::chrono_literals;
using korv::e2e::read_file;
using nlohmann::json;

namespace {

const json not_found = {{"ok", false}, {"value", "Command plugin:app|version not found"}};

std::string query_escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class Bridge : public korv::e2e::ShellSuite<Bridge> {
public:
    // A profile whose system handler for links and folders only records.
    static std::vector<std::string> shell_env() {
        profile_ = std::filesystem::temp_directory_path() / ("korv-bridge-profile-" + std::to_string(getpid()));
        const auto data = profile_ / "data", config = profile_ / "config";
        std::filesystem::create_directories(data / "applications");
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(profile_ / "cache");
        const auto recorder = profile_ / "record";
        std::ofstream(recorder) << "#!/bin/sh\necho \"$@\" >> " << launched().string() << "\n";
        std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
        std::ofstream(data / "applications" / "korv-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=recorder\nNoDisplay=true\nExec=" << recorder.string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
               "x-scheme-handler/tel;inode/directory;\n";
        std::ofstream(config / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=korv-recorder.desktop\n"
               "x-scheme-handler/https=korv-recorder.desktop\nx-scheme-handler/mailto=korv-recorder.desktop\n"
               "x-scheme-handler/tel=korv-recorder.desktop\ninode/directory=korv-recorder.desktop\n";
        return {"HOME=" + profile_.string(), "XDG_DATA_HOME=" + data.string(), "XDG_CONFIG_HOME=" + config.string(),
                "XDG_CACHE_HOME=" + (profile_ / "cache").string()};
    }
    static void TearDownTestSuite() {
        ShellSuite::TearDownTestSuite();
        std::filesystem::remove_all(profile_);
    }

protected:
    void TearDown() override {
        if (!session_->started()) return;
        // Nothing reached the system's handler, and the main page still has its rights.
        EXPECT_FALSE(std::filesystem::exists(launched())) << read_file(launched().string());
        EXPECT_EQ(session_->call("plugin:app|version", json::object()), not_found);
        EXPECT_EQ(session_->call("close_embedded", json::object()), ok());
    }

    static std::filesystem::path launched() { return profile_ / "launched"; }
    static json open_reader(const std::string& url) {
        return session_->call("open_embedded", {{"url", url}, {"x", 0}, {"y", 0}, {"w", 400}, {"h", 300}});
    }

    static inline std::filesystem::path profile_;
};

TEST_F(Bridge, ANavigationThatHasNotCommittedLendsItsTargetNoRights) {
    const struct {
        const char* name;
        const char* target;
    } cases[] = {
        {"missing-asset", "webhost://localhost/no-such-asset"},        // local content, had it committed
        {"unresolvable", "https://nx-host.korvaleth.com/x"},           // a granted origin without a host
        {"slow", "https://korvaleth.com/slow?ms=3000"},                // a granted page, slow to come
        {"redirected", "https://evil.example/redirect?to=https%3A%2F%2Fwww.korvaleth.com%2Fslow%3Fms%3D3000"},
        {"download", "https://korvaleth.com/download"},                // becomes a download, never a page
    };
    for (const auto& c : cases) {
        const std::string tag = std::string("nav-") + c.name;
        ASSERT_EQ(open_reader("https://evil.example/attack-nav?tag=" + tag + "&to=" + query_escape(c.target)), ok());
        // The page's latest state: the one of its numbered reports with the
        // highest number.
        json r;
        auto latest = [&] {
            for (const auto& body : session_->reports("evil.example", tag)) {
                const json j = json::parse(body, nullptr, false);
                if (j.is_object() && (!r.is_object() || j.value("seq", 0) > r.value("seq", 0))) r = j;
            }
            return r;
        };
        // The page loads (a new web process: slow on a loaded machine) and
        // calls before it leaves; then while its navigation is under way,
        // until its document goes (or for a few seconds).
        korv::e2e::wait_for([&] { return latest().is_object() && r.value("leaving", false); }, 120s);
        korv::e2e::wait_for([&] { return latest().is_object() && r.value("answeredAfter", 0) >= 200; }, 6s);
        ASSERT_TRUE(r.is_object()) << c.name << "\n" << session_->diagnostics();
        EXPECT_TRUE(r.value("leaving", false)) << c.name << " " << r.dump();
        EXPECT_GT(r.value("answered", 0), 0) << c.name << " " << r.dump();
        EXPECT_GT(r.value("answeredAfter", 0), 0) << c.name << " " << r.dump();
        EXPECT_EQ(r["granted"], json::array()) << c.name;
        EXPECT_FALSE(session_->requested("GET evil.example /replaced?via=" + tag, true, 0ms)) << c.name;
    }
}

TEST_F(Bridge, APageOfAGrantedOriginKeepsItsRights) {
    // After changing its own URL, and while it loads another page of its origin.
    ASSERT_EQ(open_reader("https://a.b.korvaleth.com/granted?tag=granted"), ok());
    EXPECT_EQ(session_->wait_report("a.b.korvaleth.com", "granted"),
              (json{{"first", not_found},
                    {"raw", not_found},
                    {"pushed", not_found},
                    {"hash", not_found},
                    {"leaving", not_found},
                    {"opener", fails("Command plugin:opener|open_url not allowed by ACL")}}));
}

// Sends raw messages the way any page can, outside the page library, and
// waits for the answer to each (`wait` ms, for a message that must get none;
// 90 s, a bound for a hang, for one that must get one):
// {answer: "value" | "failure" | "none", value}.
const char* raw_helpers = R"JS(
function send(head, data, wait) {
  var id = window.rawId = (window.rawId || 1000000000) + 1;
  if (Array.isArray(head)) head = JSON.stringify([id].concat(head));
  if (typeof head === "function") head = head(id);
  return new Promise(function (resolve) {
    var timer;
    function on(e) {
      var tag = e.lastEventId;
      if (tag !== "o" + id && tag !== "e" + id && tag !== "x" + id) return;
      document.removeEventListener("webhost:reply", on);
      clearTimeout(timer);
      resolve({ answer: tag.charAt(0) === "o" ? "value" : "failure",
                value: tag.charAt(0) === "x" ? e.data : JSON.parse(e.data) });
    }
    document.addEventListener("webhost:reply", on);
    timer = setTimeout(function () {
      document.removeEventListener("webhost:reply", on);
      resolve({ answer: "none" });
    }, wait || 90000);
    document.dispatchEvent(new MessageEvent("webhost:invoke", { data: data, lastEventId: head }));
  });
}
function library(cmd, args, options) {
  return window.__WEBHOST__.core.invoke(cmd, args, options).then(
    function (v) { return { answer: "value", value: v }; },
    function (e) { return { answer: "failure", value: e }; });
}
// The answer with its value as JSON text: a value that holds a lone
// surrogate reaches the test as the escape.
function escaped(answer) {
  return answer.then(function (r) { return { answer: r.answer, value: JSON.stringify(r.value) }; });
}
function nested(open, close, n, inner) { return open.repeat(n) + inner + close.repeat(n); }
function deep(n) { var d = []; for (var i = 0; i < n; i++) d = [d]; return d; }
// Arguments of resize_embedded that are exactly n characters long.
function sized(n) { var head = '{"x":1,"y":2,"w":3,"h":4,"pad":"'; return head + "a".repeat(n - head.length - 2) + '"}'; }
)JS";

TEST_F(Bridge, EveryRawMessageIsAnsweredClearlyAndGrantsNothing) {
    const std::string too_deep = "the payload is nested deeper than 512 levels";
    const std::string bad = "invalid command message: ";
    auto value = [](json v) { return json{{"answer", "value"}, {"value", std::move(v)}}; };
    auto failure = [](const std::string& text) { return json{{"answer", "failure"}, {"value", text}}; };
    const json none = {{"answer", "none"}};
    const struct {
        const char* name;
        std::string script;
        json expected;
        bool prefix = false;  // the expected failure text begins the answer's
    } cases[] = {
        {"objects nested 10^5 deep", R"(send(["open_embedded", {}, "json"], nested('{"a":', "}", 100000, "1")))",
         failure("invalid args `url` for command `open_embedded`: " + too_deep)},
        {"arrays nested 10^6 deep", R"(send(["resize_embedded", {}, "json"], nested("[", "]", 1000000, "")))",
         failure("invalid args `x` for command `resize_embedded`: " + too_deep)},
        {"arrays nested 10^6 deep, for a command that reads nothing",
         R"(send(["close_embedded", {}, "json"], nested("[", "]", 1000000, "")))", value(nullptr)},
        {"512 levels are read", R"(send(["open_embedded", {}, "json"], '{"url":5,"a":' + nested("[", "]", 511, "") + "}"))",
         failure("invalid args `url` for command `open_embedded`: invalid type: integer `5`, expected a string")},
        {"513 are not", R"(send(["open_embedded", {}, "json"], '{"url":5,"a":' + nested("[", "]", 512, "") + "}"))",
         failure("invalid args `url` for command `open_embedded`: " + too_deep)},
        {"20 MB of arguments",
         R"(send(["resize_embedded", {}, "json"], '{"x":1,"y":2,"w":3,"h":4,"pad":"' + "a".repeat(20000000) + '"}'))",
         value(nullptr)},
        // A short payload crosses in one string with its call, split at the
        // first line feed; a longer one as a string of its own.
        {"4096 characters of arguments", R"(send(["resize_embedded", {}, "json"], sized(4096)))", value(nullptr)},
        {"4097 characters of arguments", R"(send(["resize_embedded", {}, "json"], sized(4097)))", value(nullptr)},
        {"line feeds in the arguments", R"(send(["resize_embedded", {}, "json"], '\n{\n"x":1,\n"y":2,"w":3,"h":4}\n'))",
         value(nullptr)},
        {"line feeds in refused arguments", R"(send(["greet", {}, "json"], '\n{"a":\n1}'))",
         failure("Command greet not allowed by ACL")},
        {"arguments that are not JSON", R"(send(["open_embedded", {}, "json"], "{not json"))",
         failure("invalid args `url` for command `open_embedded`: the payload is not valid JSON: "), true},
        {"a call that is not JSON", R"(send(function (id) { return "[" + id + ',"close_embedded",'; }, "{}"))",
         failure(bad + "the call could not be read: SyntaxError"), true},
        {"a call that is not JSON, without an id", R"(send("[x,", "{}", 1500))", none},
        {"a call without an id", R"(send('["close_embedded", {}, "json"]', "{}", 1500))", none},
        {"a call nested 10^6 deep", R"(send(nested("[", "]", 1000000, ""), "{}", 1500))", none},
        {"a header nested 10^5 deep",
         R"(send(function (id) { return "[" + id + ',"close_embedded",{"h":' + nested("[", "]", 100000, "") + '},"json"]'; }, "{}"))",
         value(nullptr)},
        {"a payload object nested 10^5 deep", R"(send(["close_embedded", {}, "json"], deep(100000)))", value(nullptr)},
        {"a payload object nested 10^5 deep, for a command that reads it",
         R"(send(["open_embedded", {}, "json"], deep(100000)))",
         failure("invalid args `url` for command `open_embedded`: the payload is not a string")},
        {"a short call", R"(send([], "{}"))", failure(bad + "the call is not [id, command, headers, kind]")},
        {"a name that is not a string", R"(send([5, {}, "json"], "{}"))", failure(bad + "the command name is not a string")},
        {"headers that are not an object", R"(send(["close_embedded", [], "json"], "{}"))", value(nullptr)},
        {"a header that is not a string", R"(send(["close_embedded", {"a": 1}, "json"], "{}"))", value(nullptr)},
        {"an unknown payload kind", R"(send(["close_embedded", {}, "xml"], "{}"))", value(nullptr)},
        {"an unknown payload kind, for a command that reads it", R"(send(["open_embedded", {}, "xml"], "{}"))",
         failure("invalid args `url` for command `open_embedded`: the payload kind is neither json nor bytes")},
        {"a payload that is not text", R"(send(["close_embedded", {}, "json"], {a: 1}))", value(nullptr)},
        {"a lone surrogate in the name", R"(escaped(send(["close_embedded\ud800", {}, "json"], "{}")))",
         failure(R"("Command close_embedded\ud800 not allowed by ACL")")},
        {"a lone surrogate in a header", R"(send(["close_embedded", {"h": "\udc00"}, "json"], "{}"))", value(nullptr)},
        {"a lone surrogate in the arguments", R"(library("open_embedded", {url: "\ud800"}))",
         failure("invalid args `url` for command `open_embedded`: the arguments hold a lone surrogate")},
        {"a lone surrogate escaped in raw arguments", R"(send(["open_embedded", {}, "json"], '{"url":"\\udbff"}'))",
         failure("invalid args `url` for command `open_embedded`: the arguments hold a lone surrogate")},
        {"a lone surrogate unescaped in raw arguments", R"(send(["open_embedded", {}, "json"], '{"url":"\ud800"}'))",
         failure("invalid args `url` for command `open_embedded`: the arguments hold a lone surrogate")},
        {"an escaped backslash before u is no surrogate",
         R"(send(["open_embedded", {}, "json"], '{"url":"\\\\ud800","x":0,"y":0,"w":1,"h":1}'))",
         failure("URL inv\xC3\xA1lida")},
        // No command here reads bytes: a fault in them is never reported.
        {"an element that is not a byte", R"(send(["resize_embedded", {}, "bytes"], "\x00\xff\u012c"))",
         failure("invalid args `x` for command `resize_embedded`: command resize_embedded expected a value for key x "
                 "but the IPC call used a bytes payload")},
        {"bytes reach the command as bytes", R"(library("resize_embedded", new Uint8Array([10, 0, 1, 10, 254, 255])))",
         failure("invalid args `x` for command `resize_embedded`: command resize_embedded expected a value for key x "
                 "but the IPC call used a bytes payload")},
        {"deep arguments through the page library", R"(library("open_embedded", deep(100000)))",
         failure(""), true},
        {"a call of the old form",
         R"(document.dispatchEvent(new CustomEvent("webhost:invoke", {detail: nested("[", "]", 1000000, "")}));
            return send('{"id": 7, "cmd": "close_embedded"}', "{}", 1500))",
         none},
    };
    for (const auto& c : cases) {
        const std::string body = std::string(raw_helpers) +
                                 (c.script.rfind("document.", 0) == 0 ? c.script : "return " + c.script + ";");
        const json r = session_->script(body);
        EXPECT_EQ(r.value("ok", false), true) << c.name << " " << r.dump();
        const json& got = r["value"];
        if (c.prefix) {
            EXPECT_EQ(got.value("answer", ""), c.expected["answer"]) << c.name << " " << got.dump();
            EXPECT_TRUE(got["value"].is_string() &&
                        got["value"].get<std::string>().rfind(c.expected["value"].get<std::string>(), 0) == 0)
                << c.name << " " << got.dump();
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

TEST_F(Bridge, LargeRefusedMessagesAreRefusedWhileTheMainPageIsAnswered) {
    // Ten messages of 20 MB each from a page with no rights.
    ASSERT_EQ(open_reader("https://evil.example/attack-flood?tag=flood"), ok());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(session_->call("plugin:app|version", json::object()), not_found);
    const json refused = "e:\"Command open_embedded not allowed by ACL\"";
    EXPECT_EQ(session_->wait_report("evil.example", "flood", nullptr, 120s), json(std::vector<json>(10, refused)));
}

// Runs each case's script on the start page and checks its answer.
struct ScriptCase {
    const char* name;
    std::string script;
    json expected;
};
void expect_answers(korv::e2e::Session& session, const std::vector<ScriptCase>& cases) {
    for (const auto& c : cases) {
        const json r = session.script(std::string(raw_helpers) + "return " + c.script + ";");
        EXPECT_EQ(r.value("ok", false), true) << c.name << " " << r.dump();
        EXPECT_EQ(r["value"], c.expected) << c.name;
    }
}
json value_answer(json v) { return json{{"answer", "value"}, {"value", std::move(v)}}; }
json failure_answer(const std::string& text) { return json{{"answer", "failure"}, {"value", text}}; }

TEST_F(Bridge, ARefusedCallIsAnsweredWithTheAclTextWhateverItCarries) {
    const json greet = failure_answer("Command greet not allowed by ACL");
    expect_answers(*session_, {
        {"a lone surrogate in the arguments", R"(library("greet", {s: "\ud800"}))", greet},
        {"a header that is not a string", R"(library("greet", {}, {headers: {a: 1}}))", greet},
        {"a header with a lone surrogate", R"(library("greet", {}, {headers: {a: "\udc00"}}))", greet},
        {"headers nested 10^5 deep", R"(library("greet", {}, {headers: {a: deep(100000)}}))", greet},
        {"bytes", R"(library("greet", new Uint8Array([0, 255])))", greet},
        {"arguments JSON cannot hold", R"(library("greet", deep(100000)))", greet},
        {"a BigInt in the arguments", R"(library("greet", {n: 1n}))", greet},
        {"raw: a lone surrogate escaped in the arguments", R"(send(["greet", {}, "json"], '{"s":"\\ud800"}'))", greet},
        {"raw: a lone surrogate in the arguments", R"(send(["greet", {}, "json"], '{"s":"\ud800"}'))", greet},
        {"raw: an element that is not a byte", R"(send(["greet", {}, "bytes"], "\x00\xff\u012c"))", greet},
        {"raw: a lone surrogate as bytes", R"(send(["greet", {}, "bytes"], "\x01\ud800"))", greet},
        {"raw: a header that is not a string", R"(send(["greet", {"a": 1}, "json"], "{}"))", greet},
        {"raw: a header nested 10^5 deep",
         R"(send(function (id) { return "[" + id + ',"greet",{"h":' + nested("[", "]", 100000, "") + '},"json"]'; }, "{}"))",
         greet},
        {"raw: headers that are not an object", R"(send(["greet", "h", "json"], "{}"))", greet},
        {"raw: an unknown payload kind", R"(send(["greet", {}, "xml"], "{}"))", greet},
        {"raw: a payload that is not text", R"(send(["greet", {}, "json"], deep(100000)))", greet},
        {"raw: arguments nested 10^6 deep", R"(send(["greet", {}, "json"], nested("[", "]", 1000000, "")))", greet},
        {"raw: 20 MB that are not JSON", R"(send(["greet", {}, "json"], "{".repeat(20000000)))", greet},
        // A name that is not well-formed text is no grant's, and is answered as the page gave it.
        {"a lone surrogate in the name", R"(escaped(library("open_embedded\ud800", {})))",
         failure_answer(R"("Command open_embedded\ud800 not allowed by ACL")")},
        {"raw: a lone surrogate in the name", R"(escaped(send(["\udc00greet", {"a": 1}, "xml"], {})))",
         failure_answer(R"("Command \udc00greet not allowed by ACL")")},
        {"raw: a name of granted text with a lone surrogate", R"(escaped(send(["plugin:app|version\ud800", {}, "json"], "{}")))",
         failure_answer(R"("Command plugin:app|version\ud800 not allowed by ACL")")},
    });
}

TEST_F(Bridge, ACommandThatReadsNoKeyTakesAnyPayloadAndNoCommandReadsAHeader) {
    const json null = value_answer(nullptr);
    const std::string url = "invalid args `url` for command `open_embedded`: ";
    expect_answers(*session_, {
        {"close: a lone surrogate in the arguments", R"(library("close_embedded", {s: "\ud800"}))", null},
        {"close: a header that is not a string", R"(library("close_embedded", {}, {headers: {a: 1, b: null}}))", null},
        {"close: a header with a lone surrogate", R"(library("close_embedded", {}, {headers: {"\ud800": "x"}}))", null},
        {"close: raw, a lone surrogate escaped", R"(send(["close_embedded", {}, "json"], '{"s":"\\udfff"}'))", null},
        {"close: raw, an element that is not a byte", R"(send(["close_embedded", {}, "bytes"], "\u0100"))", null},
        {"close: raw, arguments that are not JSON", R"(send(["close_embedded", {"a": [1]}, "json"], "{"))", null},
        {"close: arguments JSON cannot hold", R"((function () { var a = {}; a.a = a; return library("close_embedded", a); })())",
         null},
        {"close: arguments nested 10^5 deep", R"(library("close_embedded", deep(100000)))", null},
        {"resize: headers of every kind", R"(library("resize_embedded", {x: 1, y: 2, w: 3, h: 4},
                                                      {headers: {a: 1, b: {}, c: "\ud800", d: "text", e: null}}))", null},
        {"resize: raw, headers of every kind",
         R"(send(["resize_embedded", {"a": 1, "b": [], "c": "\udc00", "d": "text"}, "json"], '{"x":1,"y":2,"w":3,"h":4}'))",
         null},
        // A fault in the payload is the reading command's, under the key it read first.
        {"open: a lone surrogate in the arguments", R"(library("open_embedded", {url: "x", s: "\udbff"}))",
         failure_answer(url + "the arguments hold a lone surrogate")},
        {"resize: raw, a lone surrogate escaped, long",
         R"(send(["resize_embedded", {}, "json"], sized(5000).replace('"pad":"a', '"pad":"\\ud800')))",
         failure_answer("invalid args `x` for command `resize_embedded`: the arguments hold a lone surrogate")},
        {"open: arguments JSON cannot hold, with the reason the page would get",
         R"(library("open_embedded", {n: 1n}).then(function (r) {
              var why;
              try { JSON.stringify({n: 1n}); } catch (e) { why = String(e); }
              return r.answer === "failure" && r.value === "invalid args `url` for command `open_embedded`: " +
                                                           "the arguments could not be serialised: " + why;
            }))",
         true},
        {"open: raw, a payload that is not text", R"(send(["open_embedded", {"a": 1}, "json"], {url: "x"}))",
         failure_answer(url + "the payload is not a string")},
        {"open: raw, bytes above 255", R"(send(["open_embedded", {}, "bytes"], "\u0100"))",
         failure_answer(url + "command open_embedded expected a value for key url but the IPC call used a bytes payload")},
    });
}

TEST_F(Bridge, FloatsAreNamedInTheirShortestDecimalForm) {
    const std::string head = "invalid args `url` for command `open_embedded`: invalid type: ";
    auto found = [&](const std::string& what) { return failure_answer(head + what + ", expected a string"); };
    auto library = [](const std::string& url) {
        return R"(library("open_embedded", {url: )" + url + R"(, x: 0, y: 0, w: 1, h: 1}))";
    };
    auto raw = [](const std::string& url) {
        return R"(send(["open_embedded", {}, "json"], '{"url":)" + url + R"(,"x":0}'))";
    };
    expect_answers(*session_, {
        {"123456789012345680000", library("123456789012345680000"), found("floating point `123456789012345680000`")},
        {"1e21", library("1e21"), found("floating point `1000000000000000000000`")},
        {"1e-7", library("1e-7"), found("floating point `0.0000001`")},
        {"1.5", library("1.5"), found("floating point `1.5`")},
        {"5e-324", library("5e-324"), found("floating point `0." + std::string(323, '0') + "5`")},
        {"1.7976931348623157e308", library("1.7976931348623157e308"),
         found("floating point `17976931348623157" + std::string(292, '0') + "`")},
        // The page library sends 2.0 and 5.0 as the integers they are.
        {"2.0", library("2.0"), found("integer `2`")},
        {"raw 2.0", raw("2.0"), found("floating point `2`")},
        {"raw 5", raw("5"), found("integer `5`")},
        {"raw 1e21", raw("1e21"), found("floating point `1000000000000000000000`")},
        {"raw 1E-7", raw("1E-7"), found("floating point `0.0000001`")},
        {"raw -0.0", raw("-0.0"), found("floating point `-0`")},
        {"raw 18446744073709551616", raw("18446744073709551616"), found("floating point `18446744073709552000`")},
    });
}

TEST_F(Bridge, UserInfoNeitherLendsNorTakesRights) {
    const json granted = {{"first", not_found},
                          {"raw", not_found},
                          {"pushed", not_found},
                          {"hash", not_found},
                          {"leaving", not_found},
                          {"opener", fails("Command plugin:opener|open_url not allowed by ACL")}};
    const json refused = "Command plugin:app|version not allowed by ACL";
    const json none = {{"first", fails(refused)},
                       {"raw", fails(refused)},
                       {"pushed", fails(refused)},
                       {"hash", fails(refused)},
                       {"leaving", fails(refused)},
                       {"opener", fails("Command plugin:opener|open_url not allowed by ACL")}};
    const struct {
        const char* host;  // where the page reports
        std::string url;
        json expected;
    } cases[] = {
        {"a.b.korvaleth.com", "https://user:pw@a.b.korvaleth.com/granted?tag=ui-sub", granted},
        {"korvaleth.com", "https://user@korvaleth.com/granted?tag=ui-user", granted},
        {"korvaleth.com", "https://:pw@korvaleth.com/granted?tag=ui-password", granted},
        {"localhost:8780", "http://user:pw@localhost:8780/granted?tag=ui-loopback", granted},
        {"evil.example", "https://korvaleth.com@evil.example/granted?tag=ui-evil", none},
        {"evil.example", "https://korvaleth.com:443@evil.example/granted?tag=ui-evil-port", none},
    };
    for (const auto& c : cases) {
        const std::string tag = c.url.substr(c.url.find("tag=") + 4);
        ASSERT_EQ(open_reader(c.url), ok()) << c.url;
        EXPECT_EQ(session_->wait_report(c.host, tag), c.expected) << c.url << "\n" << session_->diagnostics();
    }
}

TEST_F(Bridge, EveryCallIsAnsweredOnceAfterThePageRewritesItself) {
    // In the reader view: a page of a granted origin.
    ASSERT_EQ(open_reader("https://a.b.korvaleth.com/rewrite?tag=rewrite"), ok());
    json r = session_->wait_report("a.b.korvaleth.com", "rewrite");
    ASSERT_TRUE(r.is_object()) << session_->diagnostics();
    std::cout << "listeners of the page left by document.open(): " << r["heard"].dump() << "\n";
    r.erase("heard");
    const json refused = fails("Command greet not allowed by ACL");
    EXPECT_EQ(r, (json{{"before", not_found},
                       {"across", not_found},
                       {"after", not_found},
                       {"refused", refused},
                       {"together", {not_found, refused, fails("Command nothing not allowed by ACL")}},
                       {"acrossAgain", not_found},
                       {"answers", 5},
                       {"distinct", 5}}));

    // In the main window, through the page library and raw events, with a
    // call pending across the rewrite; the start page goes on taking steps.
    const json answers = session_->script(std::string(raw_helpers) + R"(
      var across = library("plugin:app|version", {});
      document.open();
      document.write('<!doctype html><body style="margin:0;background:#204060;height:100vh"></body>');
      document.close();
      return Promise.all([across, library("plugin:app|version", {}), library("close_embedded", {}),
                          send(["plugin:app|version", {}, "json"], "{}"), send(["greet", {"a": 1}, "xml"], "{}"),
                          library("open_embedded", {url: 5})]);)");
    EXPECT_EQ(answers, (json{{"ok", true},
                             {"value",
                              {failure_answer("Command plugin:app|version not found"),
                               failure_answer("Command plugin:app|version not found"), value_answer(nullptr),
                               failure_answer("Command plugin:app|version not found"),
                               failure_answer("Command greet not allowed by ACL"),
                               failure_answer("invalid args `url` for command `open_embedded`: invalid type: integer "
                                              "`5`, expected a string")}}}));
    EXPECT_EQ(session_->call("plugin:app|version", json::object()), not_found);
}

}  // namespace
