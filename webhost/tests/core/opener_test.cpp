/*
 * Checks that opener_scope_allows admits a URL only when a glob in the scope's allow list matches
 * it and no glob in its deny list does, and that a null scope admits nothing.
 */
#include <gtest/gtest.h>

#include "webhost/opener.hpp"

namespace {

// Wraps a glob as an object with one "url" field, the form each allow and deny entry takes here.
webhost::ScopeValue url_object(const char* glob) {
    webhost::ScopeValue::Object o;
    webhost::insert_scope_field(o, "url", glob);
    return o;
}

TEST(OpenerScope, OpensOnlyUrlsThatAnAllowedGlobCoversAndNoDeniedOne) {
    webhost::AccessScope scope;
    for (const char* g : {"mailto:*", "tel:*", "http://*", "https://*"}) scope.allow.push_back(url_object(g));
    // This deny glob overlaps the https allow glob, so the blocked.example case shows deny winning
    // over allow.
    scope.deny.push_back(url_object("https://blocked.example/*"));
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"mailto:someone@example.com", true}, {"tel:+34600000000", true},  {"http://example.com/", true},
        {"https://example.com/a?b#c", true},  {"https://blocked.example/x", false},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false}, {"data:text/html,hi", false},
        {"HTTPS://example.com/", false},      {"", false},
    };
    // The uppercase HTTPS and the empty URL are refused, because the globs compare
    // case-sensitively over the whole text.
    for (const auto& c : cases) EXPECT_EQ(webhost::opener_scope_allows(&scope, c.url), c.allowed) << c.url;
    EXPECT_FALSE(webhost::opener_scope_allows(nullptr, "https://example.com/"));
}

}  // namespace
