// URL parsing speed over a list of real URLs, one a line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "webhost/url.hpp"

namespace {

// Each entry of urls is a view into text, so text must stay alive and unchanged for as long as the
// views are read.
struct UrlList {
    std::string text;
    std::vector<std::string_view> urls;
};

// The list is built once, on the first call, through a function-local static. A missing or
// unreadable file leaves both members empty, and each benchmark reports that as a skip.
const UrlList& url_list() {
    static const UrlList list = [] {
        UrlList l;
        const std::string path = std::string(KORV_BENCH_DATA_DIR) + "/urls-kasztp.txt";
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            // The file is read in 64 KiB chunks until fread returns 0.
            char buf[65536];
            std::size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) l.text.append(buf, got);
            std::fclose(f);
        }
        std::string_view rest = l.text;
        // A leading UTF-8 byte-order mark is dropped so that the first URL does not start with it.
        if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // byte-order mark
        while (!rest.empty()) {
            // When no newline is left, substr(0, npos) takes the rest and the loop then breaks. A
            // trailing '\r' is cut and blank lines are skipped, so "a\r\n\nb" gives just "a" and
            // "b".
            const std::size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!line.empty()) l.urls.push_back(line);
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
        return l;
    }();
    return list;
}

// Items are iterations times URLs per pass. kIsIterationInvariantRate multiplies the per-pass
// count by the iterations and divides by the elapsed time, and kInvert turns that rate into
// seconds per URL.
void set_counters(benchmark::State& state, std::size_t urls) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls));
    state.counters["URLs/s"] = benchmark::Counter(static_cast<double>(urls), benchmark::Counter::kIsIterationInvariantRate);
    // Seconds per URL; shown with an SI prefix ("180n" is 180 ns).
    state.counters["time/URL"] = benchmark::Counter(static_cast<double>(urls),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ParseUrlList(benchmark::State& state) {
    const auto& urls = url_list().urls;
    if (urls.empty()) {
        state.SkipWithError("URL list missing");
        return;
    }
    std::size_t ok = 0;
    for (auto _ : state) {
        for (std::string_view u : urls) {
            auto parsed = webhost::url::parse(u);
            ok += parsed.has_value();
            benchmark::DoNotOptimize(parsed);
        }
    }
    // ok adds up successes over every pass, so dividing by the iterations gives the successes in
    // one pass. For example, 2997 over 3 passes gives 999.
    state.counters["parsed"] = static_cast<double>(ok / static_cast<std::size_t>(state.iterations()));
    set_counters(state, urls.size());
}
BENCHMARK(BM_ParseUrlList)->Unit(benchmark::kMillisecond);

// The same list read against a base, as links of a page are.
void BM_ParseUrlListWithBase(benchmark::State& state) {
    const auto& urls = url_list().urls;
    // The base is parsed once, outside the timed loop. A base that fails to parse is reported
    // under the same message as an empty list.
    auto base = webhost::url::parse("https://example.com/dir/page.html?q=1");
    if (urls.empty() || !base) {
        state.SkipWithError("URL list missing");
        return;
    }
    for (auto _ : state) {
        for (std::string_view u : urls) {
            // Each entry is resolved against the base, so relative entries parse too.
            auto parsed = webhost::url::parse(u, &*base);
            benchmark::DoNotOptimize(parsed);
        }
    }
    set_counters(state, urls.size());
}
BENCHMARK(BM_ParseUrlListWithBase)->Unit(benchmark::kMillisecond);

void BM_CanParseUrlList(benchmark::State& state) {
    const auto& urls = url_list().urls;
    if (urls.empty()) {
        state.SkipWithError("URL list missing");
        return;
    }
    for (auto _ : state) {
        // can_parse only answers whether the text parses, without keeping a result.
        for (std::string_view u : urls) benchmark::DoNotOptimize(webhost::url::can_parse(u));
    }
    set_counters(state, urls.size());
}
BENCHMARK(BM_CanParseUrlList)->Unit(benchmark::kMillisecond);

}  // namespace
