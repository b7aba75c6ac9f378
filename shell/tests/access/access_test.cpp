// The grant table of the window `main` and the decisions it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "access.hpp"
#include "korv/build_settings.hpp"
#include "webhost/glob.hpp"

namespace {

using webhost::AccessAuthority;
using webhost::AccessVerdict;
using webhost::CallerOrigin;
using webhost::ResolvedCommandEntry;

// Which grant sets reach a key: both (local content twice, then the four
// remote origins), only the shared one (local content, then the four remote
// origins), or only the local one (local content).
enum class Reach { both, shared, local };

// One expected row of the grant table: a command key and which grant sets reach it.
struct KeyRow {
    const char* key;
    Reach reach;
};

// The expected allowed-command keys in byte order, so the test can compare them directly with the
// authority's iteration order. It holds 103 rows: 92 reached by both sets, 9 by the shared set
// only, and 2 by the local set only.
constexpr KeyRow table[] = {
    {"close_embedded", Reach::shared},
    {"open_embedded", Reach::shared},
    {"plugin:app|bundle_type", Reach::both},
    {"plugin:app|identifier", Reach::both},
    {"plugin:app|name", Reach::both},
    {"plugin:app|register_listener", Reach::both},
    {"plugin:app|remove_listener", Reach::both},
    {"plugin:app|supports_multiple_windows", Reach::both},
    {"plugin:app|version", Reach::both},
    {"plugin:app|webhost_version", Reach::both},
    {"plugin:event|emit", Reach::both},
    {"plugin:event|emit_to", Reach::both},
    {"plugin:event|listen", Reach::both},
    {"plugin:event|unlisten", Reach::both},
    {"plugin:image|from_bytes", Reach::both},
    {"plugin:image|from_path", Reach::both},
    {"plugin:image|new", Reach::both},
    {"plugin:image|rgba", Reach::both},
    {"plugin:image|size", Reach::both},
    {"plugin:menu|append", Reach::both},
    {"plugin:menu|create_default", Reach::both},
    {"plugin:menu|get", Reach::both},
    {"plugin:menu|insert", Reach::both},
    {"plugin:menu|is_checked", Reach::both},
    {"plugin:menu|is_enabled", Reach::both},
    {"plugin:menu|items", Reach::both},
    {"plugin:menu|new", Reach::both},
    {"plugin:menu|popup", Reach::both},
    {"plugin:menu|prepend", Reach::both},
    {"plugin:menu|remove", Reach::both},
    {"plugin:menu|remove_at", Reach::both},
    {"plugin:menu|set_accelerator", Reach::both},
    {"plugin:menu|set_as_app_menu", Reach::both},
    {"plugin:menu|set_as_help_menu_for_nsapp", Reach::both},
    {"plugin:menu|set_as_window_menu", Reach::both},
    {"plugin:menu|set_as_windows_menu_for_nsapp", Reach::both},
    {"plugin:menu|set_checked", Reach::both},
    {"plugin:menu|set_enabled", Reach::both},
    {"plugin:menu|set_icon", Reach::both},
    {"plugin:menu|set_text", Reach::both},
    {"plugin:menu|text", Reach::both},
    {"plugin:opener|open_url", Reach::local},
    {"plugin:opener|reveal_item_in_dir", Reach::local},
    {"plugin:path|basename", Reach::both},
    {"plugin:path|dirname", Reach::both},
    {"plugin:path|extname", Reach::both},
    {"plugin:path|is_absolute", Reach::both},
    {"plugin:path|join", Reach::both},
    {"plugin:path|normalize", Reach::both},
    {"plugin:path|resolve", Reach::both},
    {"plugin:path|resolve_directory", Reach::both},
    {"plugin:resources|close", Reach::both},
    {"plugin:tray|get_by_id", Reach::both},
    {"plugin:tray|new", Reach::both},
    {"plugin:tray|remove_by_id", Reach::both},
    {"plugin:tray|set_icon", Reach::both},
    {"plugin:tray|set_icon_as_template", Reach::both},
    {"plugin:tray|set_icon_with_as_template", Reach::both},
    {"plugin:tray|set_menu", Reach::both},
    {"plugin:tray|set_show_menu_on_left_click", Reach::both},
    {"plugin:tray|set_temp_dir_path", Reach::both},
    {"plugin:tray|set_title", Reach::both},
    {"plugin:tray|set_tooltip", Reach::both},
    {"plugin:tray|set_visible", Reach::both},
    {"plugin:webview|create_webview", Reach::shared},
    {"plugin:webview|create_webview_window", Reach::shared},
    {"plugin:webview|get_all_webviews", Reach::both},
    {"plugin:webview|internal_toggle_devtools", Reach::both},
    {"plugin:webview|set_webview_position", Reach::shared},
    {"plugin:webview|set_webview_size", Reach::shared},
    {"plugin:webview|webview_close", Reach::shared},
    {"plugin:webview|webview_position", Reach::both},
    {"plugin:webview|webview_size", Reach::both},
    {"plugin:window|activity_name", Reach::both},
    {"plugin:window|available_monitors", Reach::both},
    {"plugin:window|create", Reach::shared},
    {"plugin:window|current_monitor", Reach::both},
    {"plugin:window|cursor_position", Reach::both},
    {"plugin:window|get_all_windows", Reach::both},
    {"plugin:window|inner_position", Reach::both},
    {"plugin:window|inner_size", Reach::both},
    {"plugin:window|internal_toggle_maximize", Reach::both},
    {"plugin:window|is_always_on_top", Reach::both},
    {"plugin:window|is_closable", Reach::both},
    {"plugin:window|is_decorated", Reach::both},
    {"plugin:window|is_enabled", Reach::both},
    {"plugin:window|is_focused", Reach::both},
    {"plugin:window|is_fullscreen", Reach::both},
    {"plugin:window|is_maximizable", Reach::both},
    {"plugin:window|is_maximized", Reach::both},
    {"plugin:window|is_minimizable", Reach::both},
    {"plugin:window|is_minimized", Reach::both},
    {"plugin:window|is_resizable", Reach::both},
    {"plugin:window|is_visible", Reach::both},
    {"plugin:window|monitor_from_point", Reach::both},
    {"plugin:window|outer_position", Reach::both},
    {"plugin:window|outer_size", Reach::both},
    {"plugin:window|primary_monitor", Reach::both},
    {"plugin:window|scale_factor", Reach::both},
    {"plugin:window|scene_identifier", Reach::both},
    {"plugin:window|theme", Reach::both},
    {"plugin:window|title", Reach::both},
    {"resize_embedded", Reach::shared},
};

// The caller contexts of a key's entries: 0 for local, 1-4 for the remote origins.
std::vector<int> expected_contexts(Reach reach) {
    // The order of each list is the entry order the tests expect: local entries first, then remote
    // origins 1-4 in the order of `origins`. The local case leaves the switch and reaches the
    // final return, which yields a single local entry.
    switch (reach) {
        case Reach::both: return {0, 0, 1, 2, 3, 4};
        case Reach::shared: return {0, 1, 2, 3, 4};
        case Reach::local: break;
    }
    return {0};
}

// The four remote-origin patterns from the build settings. A pattern's index plus one is the
// context number used by expected_contexts, context_of and RemoteCase::origin.
const std::array<std::string_view, 4> origins = {
    korv::build::remote_origin_product,
    korv::build::remote_origin_subdomains,
    korv::build::remote_origin_staging,
    korv::build::remote_origin_loopback,
};

// The caller context of an entry as 0 (local) or 1-4, or -1 for an unknown origin.
int context_of(const ResolvedCommandEntry& entry) {
    // A null remote origin means the entry's context is local, which maps to 0.
    const webhost::RemoteOriginPattern* remote = entry.context.remote_origin();
    if (remote == nullptr) return 0;
    // The pattern text must equal a build-settings pattern exactly. Any other text gives -1, and
    // -1 never appears in an expected vector, so the comparison fails visibly.
    auto it = std::find(origins.begin(), origins.end(), remote->text());
    return it == origins.end() ? -1 : static_cast<int>(it - origins.begin()) + 1;
}

// Entries are mapped in order, so comparing the result also checks the order of the entries, not
// just which ones are present.
std::vector<int> contexts_of(const std::vector<ResolvedCommandEntry>& entries) {
    std::vector<int> out;
    for (const ResolvedCommandEntry& e : entries) out.push_back(context_of(e));
    return out;
}

// If the URL fails to parse, a non-fatal failure naming the href is recorded and a
// default-constructed ParsedUrl is used instead, so the loop that called it keeps running.
CallerOrigin remote_page(const std::string& href) {
    auto parsed = webhost::url::parse(href);
    EXPECT_TRUE(parsed.has_value()) << href;
    return CallerOrigin::remote(parsed ? std::move(parsed).value() : webhost::url::ParsedUrl());
}

// Builds one AccessAuthority per suite from the generated manifests and resolved access. Every
// test in the suite reads it, and TearDownTestSuite deletes it after the last test.
class Grants : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        authority_ = new AccessAuthority(webhost::build_access_authority(
            korv::context::build_manifests(), korv::context::build_resolved_access()));
    }
    static void TearDownTestSuite() { delete authority_; }
    static const AccessAuthority& authority() { return *authority_; }
    static AccessAuthority* authority_;
};
AccessAuthority* Grants::authority_ = nullptr;

// Checks the table's size and sort order first, then compares it with the keys in the authority's
// iteration order. A missing key, an extra key or a difference in order all fail.
TEST_F(Grants, TableHas103KeysInByteOrder) {
    std::vector<std::string> expected;
    for (const KeyRow& row : table) expected.emplace_back(row.key);
    ASSERT_EQ(expected.size(), 103u);
    ASSERT_TRUE(std::is_sorted(expected.begin(), expected.end()));
    std::vector<std::string> actual;
    for (const auto& [key, entries] : authority().allowed_commands()) actual.push_back(key);
    EXPECT_EQ(actual, expected);
}

// For each key, the entries' contexts must match its Reach. Every entry must be bound to window
// main only, with no web-view list and no scope. The totals are 92×6 + 9×5 + 2×1 = 599 entries and
// (92 + 9)×4 = 404 remote entries. The counts of both-keys and shared-keys pin the local-only
// count at 2.
TEST_F(Grants, EveryKeyHoldsItsGroupsEntries) {
    std::size_t entries = 0, remote = 0;
    for (const KeyRow& row : table) {
        SCOPED_TRACE(row.key);
        const auto& list = authority().allowed_commands().at(row.key);
        EXPECT_EQ(contexts_of(list), expected_contexts(row.reach));
        for (const ResolvedCommandEntry& e : list) {
            ASSERT_EQ(e.windows.size(), 1u);
            EXPECT_EQ(e.windows[0].source(), "main");
            EXPECT_TRUE(e.webviews.empty());
            EXPECT_FALSE(e.scope.has_value());
            if (!e.context.is_local()) ++remote;
        }
        entries += list.size();
    }
    EXPECT_EQ(entries, 599u);
    EXPECT_EQ(remote, 404u);
    std::size_t a = std::count_if(std::begin(table), std::end(table), [](const KeyRow& r) { return r.reach == Reach::both; });
    std::size_t b = std::count_if(std::begin(table), std::end(table), [](const KeyRow& r) { return r.reach == Reach::shared; });
    EXPECT_EQ(a, 92u);
    EXPECT_EQ(b, 9u);
}

// Beyond the allow table the record must be bare: no denies, no per-command scopes, and twelve
// manifests including the app's own. It must also hold a single global scope, keyed plain
// "opener", whose allow list has four one-field objects with these url globs in this order.
TEST_F(Grants, RecordAroundTheTable) {
    EXPECT_TRUE(authority().denied_commands().empty());
    EXPECT_TRUE(authority().command_scopes().empty());
    EXPECT_TRUE(authority().has_app_manifest());
    EXPECT_EQ(authority().manifests().size(), 12u);
    ASSERT_EQ(authority().global_scopes().size(), 1u);
    const webhost::AccessScope* opener = authority().global_scope("opener");
    ASSERT_NE(opener, nullptr);
    std::vector<std::string> urls;
    for (const webhost::ScopeValue& v : opener->allow) {
        ASSERT_NE(v.as_object(), nullptr);
        EXPECT_EQ(v.as_object()->size(), 1u);
        ASSERT_NE(v.field("url"), nullptr);
        urls.push_back(*v.field("url")->as_text());
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(opener->deny.empty());
    EXPECT_EQ(authority().global_scope("core:opener"), nullptr);
    EXPECT_EQ(authority().global_scope("window"), nullptr);
    EXPECT_EQ(authority().global_scope_cache().size(), 0u);
}

// The literal patterns below are only valid for the product host in the build settings. With any
// other host the test is skipped rather than failed.
TEST_F(Grants, RemoteOriginsAreTheBuildSettings) {
    if (korv::build::product_web_host != "korvaleth.com") GTEST_SKIP() << "hosts changed in the build settings";
    EXPECT_EQ(origins, (std::array<std::string_view, 4>{"https://korvaleth.com", "https://*.korvaleth.com",
                                                        "https://korvaleth.pages.dev", "http://localhost:8780"}));
}

// From local content in `main` every key passes; the app's own commands
// too, since the application has a manifest of its own.
TEST_F(Grants, LocalContentInMainReachesEveryKey) {
    // Both web-view labels get identical results, so the label does not change a local decision in
    // window main. Both-keys resolve to their two local entries, and shared or local-only keys to
    // one.
    for (const std::string webview : {"main", "korv-reader"}) {
        for (const KeyRow& row : table) {
            SCOPED_TRACE(std::string(row.key) + " from " + webview);
            auto decision = authority().decide(row.key, "main", webview, CallerOrigin::local());
            EXPECT_EQ(decision.verdict, AccessVerdict::allowed);
            const std::vector<int> expected = row.reach == Reach::both ? std::vector<int>{0, 0} : std::vector<int>{0};
            EXPECT_EQ(contexts_of(decision.access_list), expected);
        }
    }
}

// A page URL with the number of the remote origin it should match.
struct RemoteCase {
    std::string page;
    int origin;  // the origin it lies in, or 0 for none
};

// URLs are built from the build-settings hosts, and the port is the text after the last ':' of the
// loopback pattern. Matching cases cover an explicit default port 443, userinfo, query, fragment
// and nested subdomains. Non-matching cases cover wrong scheme, wrong or missing port, an IP
// literal, look-alike prefixed or suffixed hosts, a staging subdomain, and the product host
// appearing only in a query or fragment.
std::vector<RemoteCase> remote_cases() {
    const std::string product(korv::build::product_web_host);
    const std::string staging(korv::build::staging_host);
    const std::string loopback(korv::build::loopback_host);
    const std::string port(korv::build::remote_origin_loopback.substr(
        korv::build::remote_origin_loopback.rfind(':') + 1));
    return {
        {"https://" + product + "/", 1},
        {"https://" + product, 1},
        {"https://" + product + ":443/", 1},
        {"https://" + product + "/app/page.html?v=0.4.9#top", 1},
        {"https://user:secret@" + product + "/", 1},
        {"https://a." + product + "/", 2},
        {"https://a.b." + product + "/deep/path?x=1#frag", 2},
        {"https://" + staging + "/", 3},
        {"https://" + staging + "/docs/?q=a#b", 3},
        {"http://" + loopback + ":" + port + "/", 4},
        {"http://" + loopback + ":" + port + "/index.html?x#y", 4},
        // Wrong scheme, port, host form or host.
        {"http://" + product + "/", 0},
        {"https://" + product + ":8443/", 0},
        {"http://a." + product + "/", 0},
        {"https://" + loopback + ":" + port + "/", 0},
        {"http://" + loopback + ":8781/", 0},
        {"http://" + loopback + "/", 0},
        {"http://127.0.0.1:" + port + "/", 0},
        {"https://evil" + product + "/", 0},
        {"https://" + product + ".evil.example/", 0},
        {"https://a." + staging + "/", 0},
        {"https://example.com/?" + product, 0},
        {"https://example.com/#https://" + product, 0},
        {"wss://" + product + "/", 0},
    };
}

// From a remote page in `main`, the keys the shared set reaches pass with
// the one entry of the page's origin and the local-only keys are refused; a
// page of no granted origin is refused everything.
TEST_F(Grants, RemotePagesInMain) {
    for (const RemoteCase& c : remote_cases()) {
        const CallerOrigin origin = remote_page(c.page);
        for (const KeyRow& row : table) {
            SCOPED_TRACE(c.page + " calling " + row.key);
            auto decision = authority().decide(row.key, "main", "main", origin);
            if (c.origin == 0 || row.reach == Reach::local) {
                EXPECT_EQ(decision.verdict, AccessVerdict::refused);
                EXPECT_TRUE(decision.access_list.empty());
            } else {
                EXPECT_EQ(decision.verdict, AccessVerdict::allowed);
                EXPECT_EQ(contexts_of(decision.access_list), std::vector<int>{c.origin});
            }
        }
    }
}

// Only the window label counts, exactly and case-sensitively; the web-view
// label does not stand in for it.
TEST_F(Grants, OtherWindowsGetNothing) {
    // Each window label is a near miss to main (case, prefix, suffix, spaces, empty) or a
    // different label. Each must be refused from both a local caller and a product-origin page.
    // resolve_access must also return no value.
    const CallerOrigin callers[] = {CallerOrigin::local(), remote_page("https://" + std::string(korv::build::product_web_host) + "/")};
    for (const char* window : {"Main", "MAIN", "main2", "mai", " main", "main ", "", "korv-reader", "other"}) {
        for (const CallerOrigin& caller : callers) {
            for (const KeyRow& row : table) {
                SCOPED_TRACE(std::string(row.key) + " in window '" + window + "'");
                EXPECT_EQ(authority().decide(row.key, window, "main", caller).verdict, AccessVerdict::refused);
                EXPECT_FALSE(authority().resolve_access(row.key, window, "main", caller).has_value());
            }
        }
    }
}

// Keys outside the table are refused even from local content in `main`,
// among them every command that only a deny- or an ungranted allow-
// permission names.
TEST_F(Grants, KeysOutsideTheTableAreRefused) {
    // The keys include commands that exist in the manifests but are in no default group, an
    // unknown plugin, truncated keys, case, space and hyphen variants of an app command, and
    // wrongly prefixed keys. The check at the end fixes the exact wording of a refusal message.
    for (const char* key : {"plugin:window|close", "plugin:window|set_title", "plugin:opener|open_path",
                            "plugin:webview|print", "plugin:app|app_hide", "plugin:fs|read_file",
                            "plugin:window|create2", "plugin:window|", "plugin:", "", "OPEN_EMBEDDED",
                            "open_embedded ", "open-embedded", "plugin:core:window|create", "window|create"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(authority().decide(key, "main", "main", CallerOrigin::local()).verdict, AccessVerdict::refused);
    }
    EXPECT_EQ(webhost::not_allowed_message("plugin:opener|open_url"),
              "Command plugin:opener|open_url not allowed by ACL");
}

// The opener accepts URLs that one of its scope's globs matches whole.
TEST_F(Grants, OpenerScopeAcceptsWebMailAndPhoneUrls) {
    // Each allow entry's url text must parse as a glob; a parse failure stops the test.
    std::vector<webhost::GlobPattern> globs;
    for (const webhost::ScopeValue& v : authority().global_scope("opener")->allow) {
        auto glob = webhost::parse_glob(*v.field("url")->as_text());
        ASSERT_TRUE(glob.has_value());
        globs.push_back(std::move(glob).value());
    }
    // A URL is accepted when at least one of the four globs matches it.
    auto accepted = [&](const std::string& url) {
        return std::any_of(globs.begin(), globs.end(), [&](const webhost::GlobPattern& g) { return g.matches(url); });
    };
    const std::pair<std::string, bool> cases[] = {
        {"mailto:someone@example.com", true},
        {"tel:+351210000000", true},
        {"http://example.com/a/b?c#d", true},
        {"https://korvaleth.com/", true},
        {"https://", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://example.com/", false},
        {"HTTPS://example.com/", false},
        {"httpx://example.com/", false},
        {" https://example.com/", false},
        {"", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(accepted(url), expected) << url;
}

}  // namespace
