// URL patterns of the access check: compiling the four remote origins, and
// matching a page URL against the wildcard-subdomain origin.
#include <benchmark/benchmark.h>

#include "webhost/glob.hpp"
#include "webhost/remote_origin.hpp"
#include "webhost/url.hpp"
#include "webhost/url_pattern.hpp"

namespace {

// The entries are indexed by state.range(0), which DenseRange(0, 3) sets to 0 through 3. The list
// must keep at least four entries.
const char* const kOrigins[] = {
    "https://korvaleth.com",
    "https://*.korvaleth.com",
    "https://korvaleth.pages.dev",
    "http://localhost:8780",
};

// The page sits two labels below the wildcard origin and carries a path, a query and a fragment.
constexpr const char* kPage = "https://a.b.korvaleth.com/some/path?q=1#x";

void BM_CompileRemoteOrigin(benchmark::State& state) {
    const char* text = kOrigins[state.range(0)];
    for (auto _ : state) {
        auto p = webhost::parse_remote_url_pattern(text);
        benchmark::DoNotOptimize(p);
    }
    // The label puts the pattern text on the row of each argument.
    state.SetLabel(text);
}
BENCHMARK(BM_CompileRemoteOrigin)->DenseRange(0, 3);

void BM_MatchParsedUrl(benchmark::State& state) {
    // The wildcard-subdomain origin and the page are both prepared before timing, so only matching
    // is measured.
    auto p = webhost::parse_remote_url_pattern(kOrigins[1]);
    auto u = webhost::url::parse(kPage);
    if (!p || !u) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(p->matches(*u));
}
BENCHMARK(BM_MatchParsedUrl);

// Includes parsing the URL text.
void BM_MatchUrlString(benchmark::State& state) {
    auto p = webhost::parse_remote_url_pattern(kOrigins[1]);
    if (!p) {
        state.SkipWithError("setup failed");
        return;
    }
    // This string_view overload takes the raw text, so each call parses the URL before matching.
    for (auto _ : state) benchmark::DoNotOptimize(p->matches(std::string_view(kPage)));
}
BENCHMARK(BM_MatchUrlString);

// A pattern that needs a regular expression, for comparison.
void BM_MatchParsedUrlRegex(benchmark::State& state) {
    // The named group with an alternation is what makes this pattern need a regular expression.
    auto p = webhost::urlpattern::UrlPattern::create(std::string("https://*.korvaleth.com/:section(some|other)/*"));
    auto u = webhost::url::parse(kPage);
    if (!p || !u) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(p->test(*u));
}
BENCHMARK(BM_MatchParsedUrlRegex);

void BM_GlobCompileMain(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration compiles the literal window name "main" anew.
        auto g = webhost::parse_window_glob("main");
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_GlobCompileMain);

void BM_GlobMatchUrlScope(benchmark::State& state) {
    // The glob is compiled once, and each matches call takes the raw page text rather than a
    // parsed URL.
    auto g = webhost::parse_glob("https://*");
    for (auto _ : state) benchmark::DoNotOptimize(g->matches(kPage));
}
BENCHMARK(BM_GlobMatchUrlScope);

}  // namespace
