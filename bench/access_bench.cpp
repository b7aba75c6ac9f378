// Start-up cost of the application context (the access authority's 599 glob
// and 404 origin-pattern compilations among it) and the cost of one access
// check, as the bridge makes it for every command request.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "access.hpp"
#include "context.hpp"
#include "korv/build_settings.hpp"

namespace {

using webhost::CallerOrigin;

// The whole context construction; building the asset set it is handed and
// releasing the finished context are left out of the timing.
void BM_BuildContext(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<webhost::EmbeddedAssetSet> assets(korv::context::embedded_assets());
        std::optional<webhost::AppContext> context;
        state.ResumeTiming();
        context.emplace(korv::context::build_context(std::move(*assets)));
        benchmark::DoNotOptimize(context->authority.allowed_commands().size());
        state.PauseTiming();
        context.reset();
        assets.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildContext)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// The access part alone: manifests, resolved grants and the authority
// (releasing it is left out, as above).
void BM_BuildAccessAuthority(benchmark::State& state) {
    for (auto _ : state) {
        auto manifests = korv::context::build_manifests();
        auto access = korv::context::build_resolved_access(manifests);
        std::optional<webhost::AccessAuthority> authority(
            webhost::build_access_authority(std::move(manifests), std::move(access)));
        benchmark::DoNotOptimize(authority->allowed_commands().size());
        state.PauseTiming();
        authority.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAccessAuthority)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

const webhost::AccessAuthority& authority() {
    static const webhost::AccessAuthority a = webhost::build_access_authority(
        korv::context::build_manifests(), korv::context::build_resolved_access());
    return a;
}

constexpr std::string_view group_a_key = "plugin:window|inner_size";

void check(benchmark::State& state, const CallerOrigin& origin) {
    const webhost::AccessAuthority& a = authority();
    for (auto _ : state) {
        auto decision = a.decide(group_a_key, "main", "main", origin);
        benchmark::DoNotOptimize(decision);
    }
}

void BM_CheckGroupAFromLoopbackOrigin(benchmark::State& state) {
    auto page = webhost::url::parse(std::string(korv::build::remote_origin_loopback) + "/index.html?x=1");
    if (!page) {
        state.SkipWithError("page URL does not parse");
        return;
    }
    check(state, CallerOrigin::remote(std::move(page).value()));
}
BENCHMARK(BM_CheckGroupAFromLoopbackOrigin)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_CheckGroupAFromLocalContent(benchmark::State& state) { check(state, CallerOrigin::local()); }
BENCHMARK(BM_CheckGroupAFromLocalContent)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace
