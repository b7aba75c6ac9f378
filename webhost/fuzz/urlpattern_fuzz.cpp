// Fuzzes URL patterns: the input is split at the first NUL byte into a
// pattern string and a URL; the pattern is compiled (constructor string),
// then tested and executed against the URL. The pattern text also goes
// through the constructor-string parser, the remote-origin compiler and the
// glob compiler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "webhost/glob.hpp"
#include "webhost/remote_origin.hpp"
#include "webhost/url.hpp"
#include "webhost/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace webhost;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t split = all.find('\0');
    const std::string pattern(all.substr(0, split));
    const std::string input(split == std::string_view::npos ? std::string_view() : all.substr(split + 1));

    (void)urlpattern::parse_constructor_string(pattern);

    for (bool ignore_case : {false, true}) {
        urlpattern::Options options;
        options.ignore_case = ignore_case;
        auto p = urlpattern::UrlPattern::create(pattern, std::nullopt, options);
        if (!p) {
            // A relative pattern gets a base URL.
            p = urlpattern::UrlPattern::create(pattern, std::string("https://example.com/base/"), options);
        }
        if (!p) continue;
        (void)p->has_regexp_groups();
        auto t = p->test(input);
        auto e = p->exec(input);
        if (t && e && *t != e->has_value()) __builtin_trap();  // test and exec must agree
        if (auto u = url::parse(input)) {
            const bool fast = p->test(*u);
            auto slow = p->test(u->href());
            if (slow && fast != *slow) __builtin_trap();  // the parsed-URL path must agree
        }
        urlpattern::Init init;
        init.pathname = input;
        init.hostname = input;
        (void)p->exec(init);
    }

    if (auto r = parse_remote_url_pattern(pattern)) (void)r->matches(std::string_view(input));

    urlpattern::Init init;
    init.pathname = pattern;
    (void)urlpattern::UrlPattern::create(init);

    if (auto g = parse_glob(pattern)) (void)g->matches(input);
    return 0;
}
