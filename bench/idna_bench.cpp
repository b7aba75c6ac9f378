// Domain to ASCII over hosts of many non-ASCII labels ("é." repeated): the
// time per label stays flat from 10^3 to 10^6 labels.
#include <benchmark/benchmark.h>

#include <string>

#include "webhost/url.hpp"

namespace {

std::string labels(const char* label, std::int64_t n) {
    std::string host;
    for (std::int64_t i = 0; i < n; ++i) host.append(label).push_back('.');
    return host;
}

void run(benchmark::State& state, const char* label) {
    const std::string host = labels(label, state.range(0));
    for (auto _ : state) {
        auto r = webhost::url::domain_to_ascii(host);
        if (!r) {
            state.SkipWithError("domain to ASCII failed");
            return;
        }
        benchmark::DoNotOptimize(r->data());
    }
    state.SetComplexityN(state.range(0));
    // Seconds per label, shown with an SI prefix.
    state.counters["time/label"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DomainToAsciiLatinLabels(benchmark::State& state) { run(state, "\xC3\xA9"); }
void BM_DomainToAsciiHebrewLabels(benchmark::State& state) { run(state, "\xD7\x90"); }

BENCHMARK(BM_DomainToAsciiLatinLabels)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
// Right-to-left labels also take the name-wide bidi check.
BENCHMARK(BM_DomainToAsciiHebrewLabels)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
