// Concurrent readers of one authority: checks and the scope cache.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "webhost/acl.hpp"

namespace {

using namespace webhost;

// Eight threads share one const authority, each running 2000 rounds of the same three checks; any
// answer that differs from the single-threaded result is counted in wrong.
TEST(AccessAuthorityThreads, ConcurrentChecksAgree) {
    ManifestMap manifests;
    PermissionManifest app;
    AccessPermission run;
    run.identifier = "allow-run";
    run.commands_allow = {"run"};
    app.permissions.emplace("allow-run", run);
    manifests.emplace(std::string(app_manifest_key), std::move(app));
    const std::vector<GrantSet> sets = {
        {{"main"}, {}, {GrantOrigin::local(), GrantOrigin::remote_origin("https://*.example.com")}, {"allow-run"}}};
    auto resolved = resolve_grants(manifests, sets);
    ASSERT_TRUE(resolved.has_value());
    const AccessAuthority authority = build_access_authority(std::move(manifests), std::move(resolved).value());

    auto inside = url::parse("https://a.example.com/x");
    auto outside = url::parse("https://example.org/");
    ASSERT_TRUE(inside && outside);
    const CallerOrigin in = CallerOrigin::remote(*inside);
    const CallerOrigin out = CallerOrigin::remote(*outside);

    std::atomic<int> wrong{0};
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (!authority.decide("run", "main", "main", in).allowed()) ++wrong;
                if (!authority.decide("run", "main", "main", CallerOrigin::local()).allowed()) ++wrong;
                if (authority.decide("run", "main", "main", out).allowed()) ++wrong;
                // The global scope cache is reachable through a const authority; across all
                // threads the int initialiser must run exactly once, so every call sees 1 and made
                // ends at 1.
                if (authority.global_scope_cache().get_or_init<int>([&] { return ++made; }) != 1) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(made.load(), 1);
}

}  // namespace
