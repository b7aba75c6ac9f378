/*
 * Tests AppBuilder's bookkeeping before any build: what the default builder holds, how plugin
 * replaces services that share a name, and when an old command handler is released. Named and
 * ReleaseProbe report their own destruction, so each test can see when the builder lets go of an
 * object.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "webhost/app.hpp"
#include "webhost/command.hpp"

namespace {

// A service whose destructor appends its tag to an optional list, showing when the builder
// releases it.
class Named final : public webhost::Service {
public:
    Named(std::string name, int tag, std::vector<int>* released = nullptr)
        : name_(std::move(name)), tag_(tag), released_(released) {}
    ~Named() override {
        if (released_) released_->push_back(tag_);
    }
    std::string_view name() const override { return name_; }
    int tag() const { return tag_; }

private:
    std::string name_;
    int tag_;
    std::vector<int>* released_;
};

std::vector<std::pair<std::string, int>> listing(const webhost::AppBuilder& b) {
    std::vector<std::pair<std::string, int>> out;
    // The static_cast holds only because every service these tests add is a Named.
    for (const auto& s : b.services()) out.emplace_back(std::string(s->name()), static_cast<const Named&>(*s).tag());
    return out;
}

TEST(AppBuilder, DefaultBuilderHasNoServicesNoMenuAndAHandler) {
    auto b = webhost::AppBuilder::default_builder();
    EXPECT_TRUE(b.services().empty());
    EXPECT_FALSE(b.has_menu());
    EXPECT_FALSE(b.any_thread());
    EXPECT_TRUE(b.has_command_handler());
}

TEST(AppBuilder, PluginReplacesEveryServiceOfTheSameNameAndAppendsTheNewOne) {
    std::vector<int> released;
    auto b = webhost::AppBuilder::default_builder();
    b.plugin(std::make_unique<Named>("opener", 1, &released));
    b.plugin(std::make_unique<Named>("a", 2, &released));
    b.plugin(std::make_unique<Named>("b", 3, &released));
    EXPECT_TRUE(released.empty());

    b.plugin(std::make_unique<Named>("opener", 4, &released));
    // A second "opener" releases the first at once and goes at the end, after a and b.
    EXPECT_EQ(released, std::vector<int>{1});
    using L = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(listing(b), (L{{"a", 2}, {"b", 3}, {"opener", 4}}));

    b.plugin(std::make_unique<Named>("a", 5, &released));
    // Replacing "a" moves its name to the end too: b, opener, a.
    EXPECT_EQ(listing(b), (L{{"b", 3}, {"opener", 4}, {"a", 5}}));
    EXPECT_EQ(released, (std::vector<int>{1, 2}));
}

// Records, when it is released, whether the builder's slot was already empty.
struct ReleaseProbe {
    const webhost::AppBuilder* builder;
    std::shared_ptr<std::vector<std::string>> log;
    std::string name;
    ReleaseProbe(const webhost::AppBuilder* b, std::shared_ptr<std::vector<std::string>> l, std::string n)
        : builder(b), log(std::move(l)), name(std::move(n)) {}
    // The move leaves the source's log empty, so only the probe that ends inside the stored
    // handler writes a line, not the temporaries it was moved from.
    ReleaseProbe(ReleaseProbe&& o) noexcept : builder(o.builder), log(std::move(o.log)), name(std::move(o.name)) {}
    ~ReleaseProbe() {
        if (log) log->push_back(name + (builder->has_command_handler() ? " released, slot full" : " released, slot empty"));
    }
};

TEST(AppBuilder, TheOldHandlerIsReleasedBeforeTheNewOneGoesIn) {
    auto b = webhost::AppBuilder::default_builder();
    auto log = std::make_shared<std::vector<std::string>>();
    // The probe is captured by value, so it lives and dies with the handler the builder stores.
    b.invoke_handler([p = ReleaseProbe(&b, log, "first")](webhost::CommandRequest) { return false; });
    EXPECT_TRUE(log->empty());
    b.invoke_handler([p = ReleaseProbe(&b, log, "second")](webhost::CommandRequest) { return true; });
    ASSERT_EQ(log->size(), 1u);
    // When the first handler is released the builder already reports no handler, so the slot is
    // emptied before the second one goes in.
    EXPECT_EQ((*log)[0], "first released, slot empty");
    EXPECT_TRUE(b.has_command_handler());
}

}  // namespace
