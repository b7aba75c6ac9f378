// The URL API around the parser: setters, getters, origin, error kinds, host
// parsing, percent-encoding, and regressions found by fuzzing.
#include <gtest/gtest.h>

#include <string>

#include "webhost/url.hpp"

namespace {

using webhost::url::EncodeSet;
using webhost::url::ParsedUrl;
using webhost::url::ParseError;

ParsedUrl must_parse(std::string_view s) {
    auto u = webhost::url::parse(s);
    EXPECT_TRUE(u.has_value()) << s;
    return u ? *u : ParsedUrl();
}

enum class Component { Href, Protocol, Username, Password, Host, Hostname, Port, Pathname, Search, Hash };

bool apply(ParsedUrl& u, Component c, std::string_view v) {
    switch (c) {
        case Component::Href: return u.set_href(v);
        case Component::Protocol: return u.set_protocol(v);
        case Component::Username: return u.set_username(v);
        case Component::Password: return u.set_password(v);
        case Component::Host: return u.set_host(v);
        case Component::Hostname: return u.set_hostname(v);
        case Component::Port: return u.set_port(v);
        case Component::Pathname: return u.set_pathname(v);
        case Component::Search: return u.set_search(v);
        case Component::Hash: return u.set_hash(v);
    }
    return false;
}

struct SetterCase {
    const char* url;
    Component component;
    const char* value;
    const char* href;  // expected afterwards
    bool taken;        // the setter's return value
};

TEST(UrlSetters, FollowStateOverrideRules) {
    using C = Component;
    const SetterCase cases[] = {
        // protocol: special and non-special schemes do not trade places.
        {"https://dummy.test/", C::Protocol, "http", "http://dummy.test/", true},
        {"https://dummy.test/", C::Protocol, "HTTP:ignored", "http://dummy.test/", true},
        {"https://dummy.test/", C::Protocol, "fake", "https://dummy.test/", false},
        {"fake://dummy.test/", C::Protocol, "https", "fake://dummy.test/", false},
        {"fake://dummy.test/", C::Protocol, "other+x", "other+x://dummy.test/", true},
        {"http://dummy.test:443/", C::Protocol, "https", "https://dummy.test/", true},
        {"http://u@dummy.test/", C::Protocol, "file", "http://u@dummy.test/", false},
        {"http://dummy.test:81/", C::Protocol, "file", "http://dummy.test:81/", false},
        {"file:///p", C::Protocol, "http", "file:///p", false},
        {"https://dummy.test/", C::Protocol, "1http", "https://dummy.test/", false},
        {"https://dummy.test/", C::Protocol, "", "https://dummy.test/", false},
        // username and password: userinfo encoding; no host, empty host or file: ignored.
        {"https://dummy.test/", C::Username, "a b@c:d", "https://a%20b%40c%3Ad@dummy.test/", true},
        {"https://u:p@dummy.test/", C::Username, "", "https://:p@dummy.test/", true},
        {"https://u@dummy.test/", C::Password, "p/w", "https://u:p%2Fw@dummy.test/", true},
        {"https://u:p@dummy.test/", C::Password, "", "https://u@dummy.test/", true},
        {"file:///p", C::Username, "u", "file:///p", false},
        {"fake:///p", C::Password, "p", "fake:///p", false},
        {"data:text", C::Username, "u", "data:text", false},
        // host: host then port; a bad port after a good host keeps the host.
        {"https://dummy.test/p", C::Host, "Example.COM:8080", "https://example.com:8080/p", true},
        {"https://dummy.test:81/p", C::Host, "example.com:bad", "https://example.com:81/p", true},
        {"https://dummy.test/p", C::Host, "example.com:443", "https://example.com/p", true},
        {"https://dummy.test/p", C::Host, "[::1]:81", "https://[::1]:81/p", true},
        {"https://dummy.test/p", C::Host, "a/b?c", "https://a/p", true},
        {"https://dummy.test/p", C::Host, "", "https://dummy.test/p", false},
        {"https://dummy.test/p", C::Host, "a b", "https://dummy.test/p", false},
        {"fake://dummy.test/x", C::Host, "", "fake:///x", true},
        {"fake://u@dummy.test/x", C::Host, "", "fake://u@dummy.test/x", false},
        {"fake://dummy.test/x", C::Host, "A%41", "fake://A%41/x", true},
        {"file://dummy.test/x", C::Host, "localhost", "file:///x", true},
        {"file://dummy.test/x", C::Host, "h:80", "file://dummy.test/x", false},
        {"data:text", C::Host, "x", "data:text", false},
        // hostname: a ':' makes the value ignored.
        {"https://dummy.test:81/", C::Hostname, "other.test", "https://other.test:81/", true},
        {"https://dummy.test/", C::Hostname, "other.test:8080", "https://dummy.test/", false},
        {"https://dummy.test/", C::Hostname, "0x7f.1", "https://127.0.0.1/", true},
        // port: digits up to the first other code point; default dropped.
        {"https://dummy.test/", C::Port, "8080", "https://dummy.test:8080/", true},
        {"https://dummy.test:81/", C::Port, "443", "https://dummy.test/", true},
        {"https://dummy.test:81/", C::Port, "", "https://dummy.test/", true},
        {"https://dummy.test/", C::Port, "12ab", "https://dummy.test:12/", true},
        {"https://dummy.test:81/", C::Port, "ab", "https://dummy.test:81/", false},
        {"https://dummy.test:81/", C::Port, "65536", "https://dummy.test:81/", false},
        {"https://dummy.test/", C::Port, "00080", "https://dummy.test:80/", true},
        {"fake://dummy.test/", C::Port, "443", "fake://dummy.test:443/", true},
        {"file:///p", C::Port, "80", "file:///p", false},
        // pathname: path start state; '?' and '#' are path code points here.
        {"https://dummy.test/a", C::Pathname, "b c/../d", "https://dummy.test/d", true},
        {"https://dummy.test/a", C::Pathname, "", "https://dummy.test/", true},
        {"fake://dummy.test/a", C::Pathname, "?x#y", "fake://dummy.test/%3Fx%23y", true},
        {"fake://dummy.test/a", C::Pathname, "", "fake://dummy.test", true},
        {"fake:/a", C::Pathname, "", "fake:/", true},
        {"fake:/a", C::Pathname, "//b", "fake:/.//b", true},
        {"file:///a", C::Pathname, "C|/x", "file:///C:/x", true},
        {"data:text", C::Pathname, "x", "data:text", false},
        // search and hash: one leading '?' or '#' goes; "" removes the part.
        {"https://dummy.test/", C::Search, "?a b#c", "https://dummy.test/?a%20b%23c", true},
        {"https://dummy.test/", C::Search, "'", "https://dummy.test/?%27", true},
        {"fake://dummy.test/", C::Search, "'", "fake://dummy.test/?'", true},
        {"https://dummy.test/?x#f", C::Search, "", "https://dummy.test/#f", true},
        {"https://dummy.test/", C::Search, "?", "https://dummy.test/?", true},
        {"data:a b ?x", C::Search, "", "data:a b%20", true},
        {"https://dummy.test/", C::Hash, "#a b#", "https://dummy.test/#a%20b#", true},
        {"https://dummy.test/#x", C::Hash, "", "https://dummy.test/", true},
        {"data:text", C::Hash, "h", "data:text#h", true},
        // Tabs and newlines go before any setter parses; what is left decides.
        {"sc://x/", C::Host, "\t", "sc:///", true},
        {"sc://x/", C::Host, "#", "sc:///", true},
        {"http://example.net/", C::Host, "example.com:65536", "http://example.com/", true},
        {"http://example.net/", C::Host, "[::1.2.3.]", "http://example.net/", false},
        {"https://dummy.test:8080/", C::Port, "\t8080stuff", "https://dummy.test:8080/", true},
        {"https://dummy.test:8080/", C::Port, "-1", "https://dummy.test:8080/", false},
        {"http://example.net/home?lang=fr#nav", C::Pathname, "\\a\\%2E\\b\\%2e.\\c",
         "http://example.net/a/c?lang=fr#nav", true},
        {"unix:/run/foo.socket?timeout=10", C::Pathname, "/var/log/../run/bar.socket",
         "unix:/var/run/bar.socket?timeout=10", true},
        {"file:///unicorn", C::Pathname, "//\\/", "file://////", true},
        {"file:///unicorn", C::Pathname, "//monkey/..//", "file://///", true},
        {"unix:/run/foo.socket", C::Username, "me", "unix:/run/foo.socket", false},
        {"javascript:alert(1)", C::Protocol, "defuse", "defuse:alert(1)", true},
        {"mailto:me@example.net", C::Protocol, "http", "mailto:me@example.net", false},
        // href: the whole URL, or nothing.
        {"https://dummy.test/", C::Href, "fake://other/x", "fake://other/x", true},
        {"https://dummy.test/", C::Href, "relative", "https://dummy.test/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " <- \"" + c.value + "\" (setter " +
                     std::to_string(static_cast<int>(c.component)) + ")");
        ParsedUrl u = must_parse(c.url);
        EXPECT_EQ(apply(u, c.component, c.value), c.taken);
        EXPECT_EQ(u.href(), c.href);
        // The result is a URL as the parser would give it.
        auto again = webhost::url::parse(u.href());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->href(), u.href());
        EXPECT_EQ(again->pathname(), u.pathname());
        EXPECT_EQ(again->host(), u.host());
    }
}

TEST(UrlGetters, ComponentsOfAFullUrl) {
    const ParsedUrl u = must_parse("HTTPS://us%20er:p@ss@EXAMPLE.com:8080/p/a?q=1#frag");
    EXPECT_EQ(u.href(), "https://us%20er:p%40ss@example.com:8080/p/a?q=1#frag");
    EXPECT_EQ(u.protocol(), "https:");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.username(), "us%20er");
    EXPECT_EQ(u.password(), "p%40ss");
    EXPECT_EQ(u.host(), "example.com:8080");
    EXPECT_EQ(u.hostname(), "example.com");
    EXPECT_EQ(u.port(), "8080");
    EXPECT_EQ(u.port_number(), std::optional<std::uint16_t>(8080));
    EXPECT_EQ(u.pathname(), "/p/a");
    EXPECT_EQ(u.search(), "?q=1");
    EXPECT_EQ(u.hash(), "#frag");
    EXPECT_TRUE(u.is_special());
    EXPECT_TRUE(u.has_host());
    EXPECT_FALSE(u.has_opaque_path());
}

TEST(UrlGetters, AbsentAndEmptyParts) {
    struct Case {
        const char* input;
        bool has_host, opaque, has_query, has_fragment;
        const char* host;
        const char* pathname;
    };
    const Case cases[] = {
        {"https://h/?#", true, false, true, true, "h", "/"},
        {"https://h", true, false, false, false, "h", "/"},
        {"fake:", false, true, false, false, "", ""},
        {"fake://", true, false, false, false, "", ""},
        {"fake:/.//p", false, false, false, false, "", "//p"},
        {"mailto:a@b?subject=x", false, true, true, false, "", "a@b"},
        {"file:///C:/x", true, false, false, false, "", "/C:/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const ParsedUrl u = must_parse(c.input);
        EXPECT_EQ(u.has_host(), c.has_host);
        EXPECT_EQ(u.has_opaque_path(), c.opaque);
        EXPECT_EQ(u.has_query(), c.has_query);
        EXPECT_EQ(u.has_fragment(), c.has_fragment);
        EXPECT_EQ(u.host(), c.host);
        EXPECT_EQ(u.pathname(), c.pathname);
        EXPECT_EQ(u.search(), u.has_query() && u.href().find("?#") == std::string::npos ? u.search() : "");
        EXPECT_FALSE(u.port_number().has_value());
    }
}

TEST(UrlOrigin, TupleOpaqueAndBlob) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://EXAMPLE.com:443/x", "https://example.com"},
        {"http://example.com:8080/x", "http://example.com:8080"},
        {"ws://[::1]:81/", "ws://[::1]:81"},
        {"ftp://h/", "ftp://h"},
        {"file:///etc/hosts", "null"},
        {"data:text/plain,x", "null"},
        {"fake://dummy.test/", "null"},
        {"blob:https://a.test:8443/uuid", "https://a.test:8443"},
        {"blob:http://a.test/uuid", "http://a.test"},
        {"blob:file:///x", "null"},
        {"blob:ws://a.test/", "null"},
        {"blob:blob:https://a.test/", "null"},
        {"blob:not a url", "null"},
    };
    for (const auto& [input, origin] : cases) EXPECT_EQ(must_parse(input).origin(), origin) << input;
}

TEST(UrlErrors, KindsAndNames) {
    const ParsedUrl opaque_base = must_parse("data:text");
    const struct {
        const char* input;
        const ParsedUrl* base;
        ParseError error;
        const char* name;
    } cases[] = {
        {"", nullptr, ParseError::RelativeUrlWithoutBase, "RelativeUrlWithoutBase"},
        {"index.html", nullptr, ParseError::RelativeUrlWithoutBase, "RelativeUrlWithoutBase"},
        {"x", &opaque_base, ParseError::RelativeUrlWithCannotBeABaseBase, "RelativeUrlWithCannotBeABaseBase"},
        {"http://", nullptr, ParseError::EmptyHost, "EmptyHost"},
        {"http://user@/", nullptr, ParseError::EmptyHost, "EmptyHost"},
        {"http://h:65536/", nullptr, ParseError::InvalidPort, "InvalidPort"},
        {"http://h:8a/", nullptr, ParseError::InvalidPort, "InvalidPort"},
        {"http://1.2.3.256/", nullptr, ParseError::InvalidIpv4Address, "InvalidIpv4Address"},
        {"http://foo.0x/", nullptr, ParseError::InvalidIpv4Address, "InvalidIpv4Address"},
        {"http://[::1/", nullptr, ParseError::InvalidIpv6Address, "InvalidIpv6Address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, ParseError::InvalidIpv6Address, "InvalidIpv6Address"},
        {"http://a<b/", nullptr, ParseError::InvalidDomainCharacter, "InvalidDomainCharacter"},
        {"http://a%25b/", nullptr, ParseError::InvalidDomainCharacter, "InvalidDomainCharacter"},
        {"fake://a b/", nullptr, ParseError::InvalidDomainCharacter, "InvalidDomainCharacter"},
        {"http://xn--a.\xC3\x9F/", nullptr, ParseError::IdnaError, "IdnaError"},
        {"http://a\xE2\x80\x8C" "b/", nullptr, ParseError::IdnaError, "IdnaError"},
        {"http://\xFF/", nullptr, ParseError::IdnaError, "IdnaError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto r = webhost::url::parse(c.input, c.base);
        ASSERT_FALSE(r.has_value()) << r->href();
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(webhost::url::error_name(r.error()), c.name);
        EXPECT_FALSE(webhost::url::can_parse(c.input, c.base));
    }
    EXPECT_EQ(webhost::url::error_name(ParseError::Overflow), "Overflow");
}

TEST(UrlHosts, AddressFormsAndSerialisation) {
    const std::pair<const char*, const char*> hosts[] = {
        // IPv4 in every number form; a trailing dot is allowed.
        {"0x7f.1", "127.0.0.1"},
        {"2130706433", "127.0.0.1"},
        {"0177.0.0.1", "127.0.0.1"},
        {"127.0.1", "127.0.0.1"},
        {"1.2.3.4.", "1.2.3.4"},
        {"0x", "0.0.0.0"},
        {"0xffffffff", "255.255.255.255"},
        {"09", nullptr},
        {"4294967296", nullptr},
        {"1.2.3.4.5", nullptr},
        {"256.0.0.1", nullptr},
        {"1.2.3.09", nullptr},
        {"foo.1.2", nullptr},
        {"1.2.foo", "1.2.foo"},
        {"0x1g", "0x1g"},
        // IPv6: the first longest zero run is compressed, IPv4 tails become hex.
        {"[0:0:1:0:0:0:0:1]", "[0:0:1::1]"},
        {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},
        {"[1:0:2:0:3:0:4:5]", "[1:0:2:0:3:0:4:5]"},
        {"[::]", "[::]"},
        {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
        {"[0:0:0:0:0:0:13.1.68.3]", "[::d01:4403]"},
        {"[ABCD::]", "[abcd::]"},
        {"[1::2::3]", nullptr},
        {"[::1.2.3]", nullptr},
        {"[::01.2.3.4]", nullptr},
        {"[1:2:3:4:5:6:7:1.2.3.4]", nullptr},
        {"[12345::]", nullptr},
        {"[:1]", nullptr},
        {"[1:]", nullptr},
        // Domains are percent-decoded and checked after mapping.
        {"EX%41MPLE.com", "example.com"},
        {"b\xC3\xBC" "cher.de", "xn--bcher-kva.de"},
        {"%E2%80%A0.com", "xn--lvg.com"},
        {"a%00b", nullptr},
        {"\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95\xEF\xBC\x90"
         "\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91",
         "192.168.0.1"},  // full-width digits map to an IPv4 address
    };
    for (const auto& [in, out] : hosts) {
        SCOPED_TRACE(in);
        auto r = webhost::url::parse_host(in, false);
        if (out == nullptr) {
            EXPECT_FALSE(r.has_value()) << *r;
        } else {
            ASSERT_TRUE(r.has_value()) << webhost::url::error_name(r.error());
            EXPECT_EQ(*r, out);
        }
    }
    // Opaque hosts: forbidden host code points fail, the rest is C0-encoded.
    EXPECT_EQ(webhost::url::parse_host("A%zz\xC3\xA9", true).value(), "A%zz%C3%A9");
    EXPECT_EQ(webhost::url::parse_host("", true).value(), "");
    EXPECT_FALSE(webhost::url::parse_host("a b", true).has_value());
    EXPECT_FALSE(webhost::url::parse_host("a^b", true).has_value());
    EXPECT_EQ(webhost::url::parse_host("[::1]", true).value(), "[::1]");
}

TEST(UrlIdnaApi, AsciiFastPathAndUts46) {
    EXPECT_EQ(webhost::url::domain_to_ascii("EXAMPLE.Com").value(), "example.com");
    EXPECT_EQ(webhost::url::domain_to_ascii("xn--a").value(), "xn--a");  // ASCII: no Punycode check
    EXPECT_EQ(webhost::url::domain_to_ascii("-x.\xC3\x9F").value(), "-x.xn--zca");  // hyphens allowed
    EXPECT_EQ(webhost::url::domain_to_ascii("a..\xC3\x9F").value(), "a..xn--zca");  // empty labels allowed
    const std::string long_label(70, 'a');
    EXPECT_EQ(webhost::url::domain_to_ascii(long_label + ".\xC3\x9F").value(), long_label + ".xn--zca");
    EXPECT_FALSE(webhost::url::domain_to_ascii("xn--a.\xC3\x9F").has_value());
    EXPECT_FALSE(webhost::url::domain_to_ascii("").has_value());
    // A domain whose result does not fit a small buffer.
    std::string many;
    for (int i = 0; i < 60; ++i) many += "\xC3\xBC.";
    auto r = webhost::url::domain_to_ascii(many);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->size(), 60 * std::string("xn--tda.").size());
}

TEST(UrlPercentEncoding, Sets) {
    const std::string all = " \"#<>?^`{}/:;=@[\\]|$%&+,!'()~";
    const std::pair<EncodeSet, const char*> sets[] = {
        {EncodeSet::C0Control, " \"#<>?^`{}/:;=@[\\]|$%&+,!'()~"},
        {EncodeSet::Fragment, "%20%22#%3C%3E?^%60{}/:;=@[\\]|$%&+,!'()~"},
        {EncodeSet::Query, "%20%22%23%3C%3E?^`{}/:;=@[\\]|$%&+,!'()~"},
        {EncodeSet::SpecialQuery, "%20%22%23%3C%3E?^`{}/:;=@[\\]|$%&+,!%27()~"},
        {EncodeSet::Path, "%20%22%23%3C%3E%3F%5E%60%7B%7D/:;=@[\\]|$%&+,!'()~"},
        {EncodeSet::Userinfo, "%20%22%23%3C%3E%3F%5E%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C$%&+,!'()~"},
        {EncodeSet::Component, "%20%22%23%3C%3E%3F%5E%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C!'()~"},
        {EncodeSet::FormUrlencoded,
         "%20%22%23%3C%3E%3F%5E%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C%21%27%28%29%7E"},
    };
    for (const auto& [set, expected] : sets) {
        EXPECT_EQ(webhost::url::percent_encode(all, set), expected) << static_cast<int>(set);
        EXPECT_EQ(webhost::url::percent_decode(expected), all);
    }
    // Controls and non-ASCII are in every set; ill-formed UTF-8 stands for U+FFFD.
    EXPECT_EQ(webhost::url::percent_encode(std::string("a\x00\x1f\x7f\xC3\xA9", 6), EncodeSet::C0Control),
              "a%00%1F%7F%C3%A9");
    EXPECT_EQ(webhost::url::percent_encode("\xFF" "a\xE2\x82" "b\xED\xA0\x80", EncodeSet::C0Control),
              "%EF%BF%BDa%EF%BF%BDb%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(webhost::url::percent_decode("%4a%4A%zz%4%"), "JJ%zz%4%");
}

TEST(UrlSchemes, SpecialSchemesAndDefaultPorts) {
    const std::pair<const char*, int> cases[] = {
        {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", -1}, {"fake", -2}, {"HTTP", -2},
    };
    for (const auto& [scheme, port] : cases) {
        EXPECT_EQ(webhost::url::is_special_scheme(scheme), port != -2) << scheme;
        const auto dp = webhost::url::default_port(scheme);
        EXPECT_EQ(dp.has_value() ? *dp : (port == -1 ? -1 : -2), port) << scheme;
    }
}

TEST(UrlParse, RelativeResolutionAgainstABase) {
    const ParsedUrl base = must_parse("https://u:p@a.test:81/d1/d2/page?q#f");
    const std::pair<const char*, const char*> cases[] = {
        {"", "https://u:p@a.test:81/d1/d2/page?q"},
        {"#g", "https://u:p@a.test:81/d1/d2/page?q#g"},
        {"?r", "https://u:p@a.test:81/d1/d2/page?r"},
        {"x", "https://u:p@a.test:81/d1/d2/x"},
        {"../../../x", "https://u:p@a.test:81/x"},
        {"./%2e/x/%2E%2e", "https://u:p@a.test:81/d1/d2/"},
        {"/x", "https://u:p@a.test:81/x"},
        {"\\\\b.test\\x", "https://b.test/x"},
        {"//b.test", "https://b.test/"},
        {"https:x", "https://u:p@a.test:81/d1/d2/x"},
        {"http:x", "http://x/"},
        {"fake:x", "fake:x"},
    };
    for (const auto& [in, out] : cases) {
        auto r = webhost::url::parse(in, &base);
        ASSERT_TRUE(r.has_value()) << in;
        EXPECT_EQ(r->href(), out) << in;
    }
    const ParsedUrl file_base = must_parse("file:///C:/dir/file");
    EXPECT_EQ(webhost::url::parse("..", &file_base)->href(), "file:///C:/");
    EXPECT_EQ(webhost::url::parse("../../..", &file_base)->href(), "file:///C:/");
    EXPECT_EQ(webhost::url::parse("/x", &file_base)->href(), "file:///C:/x");
    EXPECT_EQ(webhost::url::parse("D|/y", &file_base)->href(), "file:///D:/y");
    EXPECT_EQ(webhost::url::parse("//h/C|/x", &file_base)->href(), "file://h/C:/x");
}

TEST(UrlParse, InputCleanupAndLargeInputs) {
    EXPECT_EQ(must_parse(" \t\x01https://a.test/\nb\rc \x1f").href(), "https://a.test/bc");
    // Long inputs take the same paths as short ones.
    const std::string path(1 << 20, 'p');
    const ParsedUrl big = must_parse("https://a.test/" + path + "?" + path + "#" + path);
    EXPECT_EQ(big.pathname().size(), path.size() + 1);
    EXPECT_EQ(big.search().size(), path.size() + 1);
    EXPECT_EQ(big.hash().size(), path.size() + 1);
    const std::string dots = [] {
        std::string s = "https://a.test";
        for (int i = 0; i < 10000; ++i) s += "/x/..";
        return s;
    }();
    EXPECT_EQ(must_parse(dots).href(), "https://a.test/");
}

}  // namespace

namespace {

// Inputs the fuzzer found, kept so that they stay fixed. Run under the asan
// preset these exercise what the sanitizers caught.
TEST(UrlFuzzRegressions, SettersOnUrlsWithEmptyParts) {
    // Writing back a URL with an empty host, path or userinfo that a setter
    // had never filled copied from a null buffer (undefined behaviour).
    const char* urls[] = {"file:///x", "fake://", "fake:", "a:/", "http://h"};
    for (const char* s : urls) {
        ParsedUrl u = must_parse(s);
        ParsedUrl v = u;
        v.set_hash("");
        EXPECT_EQ(v.href(), u.href()) << s;
        v.set_pathname("");
        v.set_search("q");
        EXPECT_TRUE(webhost::url::can_parse(v.href())) << v.href();
    }
}

}  // namespace

namespace {

TEST(UrlSetters, DefaultConstructedUrlIsNoUrl) {
    ParsedUrl empty;
    EXPECT_FALSE(empty.set_host("example.com"));
    EXPECT_FALSE(empty.set_pathname("/x"));
    EXPECT_FALSE(empty.set_protocol("https"));
    EXPECT_EQ(empty.href(), "");
    EXPECT_EQ(empty.origin(), "null");
    EXPECT_EQ(empty.pathname(), "");
    EXPECT_TRUE(empty.set_href("https://example.com"));
    EXPECT_EQ(empty.href(), "https://example.com/");
}

}  // namespace
