// The shell's roads end to end: the start page (a local stand-in for the
// product's origin) calls commands through the real bridge; the reader view
// opens, moves, resizes and closes over the real window.
#include <gtest/gtest.h>

#include "shell_suite.hpp"

using nlohmann::json;

namespace {

class Roads : public korv::e2e::ShellSuite<Roads> {};

const std::string green = "0,255,0", blue = "32,64,96";
const std::string url_invalida = "URL inv\xC3\xA1lida";

TEST_F(Roads, TheStartPageHasThePlatformsGlobalObjectWithTheOpener) {
    EXPECT_EQ(wait_report("korvaleth.com", "start"), (json{{"webhost", "object"}, {"opener", "object"}}));
}

TEST_F(Roads, CommandArgumentsAreCheckedInKeyOrderWithTheirTexts) {
    const std::string r = "https://korvaleth.com/reader";
    struct Case {
        const char* cmd;
        json args;
        json expected;
    } cases[] = {
        {"open_embedded", {{"url", r}, {"x", true}, {"y", 0}, {"w", 1}, {"h", 1}},
         fails("invalid args `x` for command `open_embedded`: invalid type: boolean `true`, expected f64")},
        {"open_embedded", {{"url", r}, {"x", nullptr}, {"y", 0}, {"w", 1}, {"h", 1}},
         fails("invalid args `x` for command `open_embedded`: invalid type: null, expected f64")},
        {"open_embedded", {{"x", "wrong"}, {"y", 0}, {"w", 1}, {"h", 1}},
         fails("invalid args `url` for command `open_embedded`: command open_embedded missing required key url")},
        {"open_embedded", {{"url", "no url"}, {"x", 0}, {"y", 0}, {"w", 1}},
         fails("invalid args `h` for command `open_embedded`: command open_embedded missing required key h")},
        {"open_embedded", {{"url", 5}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}},
         fails("invalid args `url` for command `open_embedded`: invalid type: integer `5`, expected a string")},
        {"open_embedded", {{"url", ""}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}, fails(url_invalida)},
        {"open_embedded", {{"url", "index.html"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}, fails(url_invalida)},
        {"open_embedded", {{"url", r}, {"X", 0}, {"y", 0}, {"w", 1}, {"h", 1}},
         fails("invalid args `x` for command `open_embedded`: command open_embedded missing required key x")},
        {"resize_embedded", {{"x", 0}, {"y", 0}, {"h", 1}},
         fails("invalid args `w` for command `resize_embedded`: command resize_embedded missing required key w")},
        {"resize_embedded", json::array({1, 2}),
         fails("invalid args `x` for command `resize_embedded`: command resize_embedded missing required key x")},
        // No reader view yet: resizing or closing it does nothing, and says null.
        {"resize_embedded", {{"x", 1.5}, {"y", -2}, {"w", 1e9}, {"h", 0}}, ok()},
        {"close_embedded", json::object(), ok()},
        {"close_embedded", "anything", ok()},
        // Names the grants do not know are refused before any handler runs.
        {"Open_embedded", json::object(), fails("Command Open_embedded not allowed by ACL")},
        {"open_embedded ", json::object(), fails("Command open_embedded  not allowed by ACL")},
        // Link opening is granted to local content only.
        {"plugin:opener|open_url", {{"url", "https://example.com"}},
         fails("Command plugin:opener|open_url not allowed by ACL")},
        // Granted, but not served by this build.
        {"plugin:app|version", json::object(), fails("Command plugin:app|version not found")},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.cmd, c.args), c.expected) << c.cmd << " " << c.args.dump();

    EXPECT_EQ(call("resize_embedded", nullptr, true),
              fails("invalid args `x` for command `resize_embedded`: command resize_embedded expected a value for "
                    "key x but the IPC call used a bytes payload"));
    EXPECT_EQ(call("close_embedded", nullptr, true), ok());
}

TEST_F(Roads, TheReaderViewOpensMovesResizesReplacesAndCloses) {
    EXPECT_EQ(call("open_embedded", {{"url", "https://korvaleth.com/reader"}, {"x", 100}, {"y", 60}, {"w", 400},
                                     {"h", 300}, {"window", "elsewhere"}}),
              ok());
    EXPECT_EQ(wait_report("korvaleth.com", "reader-load"), (json{{"w", 400}, {"h", 300}}));
    EXPECT_TRUE(shows(300, 210, green)) << pixel(300, 210);
    EXPECT_TRUE(shows(50, 30, blue)) << pixel(50, 30);
    EXPECT_TRUE(shows(520, 210, blue)) << pixel(520, 210);

    EXPECT_EQ(call("resize_embedded", {{"x", 600}, {"y", 400}, {"w", 200}, {"h", 100}}), ok());
    const json resized = {{"w", 200}, {"h", 100}};
    EXPECT_EQ(wait_report_of("korvaleth.com", "reader-resize", resized), resized);
    EXPECT_TRUE(shows(700, 450, green)) << pixel(700, 450);
    EXPECT_TRUE(shows(300, 210, blue)) << pixel(300, 210);

    // A second open replaces the first view.
    EXPECT_EQ(call("open_embedded", {{"url", "https://korvaleth.com/reader"}, {"x", 50}, {"y", 50}, {"w", 100},
                                     {"h", 100}}),
              ok());
    EXPECT_TRUE(shows(100, 100, green)) << pixel(100, 100);
    EXPECT_TRUE(shows(700, 450, blue)) << pixel(700, 450);

    EXPECT_EQ(call("close_embedded", json::object()), ok());
    EXPECT_TRUE(shows(100, 100, blue)) << pixel(100, 100);
    // Closed: resizing finds nothing and changes nothing.
    EXPECT_EQ(call("resize_embedded", {{"x", 0}, {"y", 0}, {"w", 500}, {"h", 500}}), ok());
    EXPECT_TRUE(shows(100, 100, blue)) << pixel(100, 100);
}

TEST_F(Roads, NavigationStaysInsideTheReaderView) {
    auto open = [](const std::string& url) {
        return call("open_embedded", {{"url", url}, {"x", 10}, {"y", 10}, {"w", 300}, {"h", 200}});
    };
    // window.open navigates the view itself and returns null.
    ASSERT_EQ(open("https://korvaleth.com/winopen"), ok());
    EXPECT_EQ(wait_report("korvaleth.com", "winopen"),
              (json{{"none", true}, {"empty", true}, {"stayed", "/winopen"}, {"replaced", true}}));
    EXPECT_TRUE(requested("GET korvaleth.com /after-open"));
    EXPECT_EQ(wait_report("korvaleth.com", "winopen-url"), (json{{"returned", true}}));

    // A Ctrl-click inside a new-tab link navigates the view; the opener does not get it.
    ASSERT_EQ(open("https://korvaleth.com/links"), ok());
    EXPECT_EQ(wait_report("korvaleth.com", "links"), (json{{"prevented", true}}));
    EXPECT_TRUE(requested("GET korvaleth.com /via-blank"));

    // Frames keep their own window.open and get no bridge.
    ASSERT_EQ(open("https://korvaleth.com/frames"), ok());
    EXPECT_EQ(wait_report("korvaleth.com", "inner"), (json{{"native", true}, {"bridge", "undefined"}}));

    // A page of another site in the reader view has no rights at all.
    ASSERT_EQ(open("https://evil.example/evil"), ok());
    EXPECT_EQ(wait_report("evil.example", "evil"), fails("Command close_embedded not allowed by ACL"));
    EXPECT_EQ(call("close_embedded", json::object()), ok());
}

TEST_F(Roads, TheReaderViewShowsLocalContentFromTheEmbeddedAssets) {
    // The application's own start page and its style sheet, decompressed
    // and served on the asset protocol: the sheet paints the page #f6f6f6.
    ASSERT_EQ(call("open_embedded", {{"url", "webhost://localhost/index.html"}, {"x", 200}, {"y", 100}, {"w", 500},
                                     {"h", 400}}),
              ok());
    EXPECT_TRUE(shows(210, 490, "246,246,246")) << pixel(210, 490);
    EXPECT_EQ(call("close_embedded", json::object()), ok());
    EXPECT_TRUE(shows(210, 490, blue)) << pixel(210, 490);
}

}  // namespace
