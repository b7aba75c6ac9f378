// A move-only callable: what a posted task or a command handler is. Dropping
// one that never ran releases what it captured.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace webhost {

template <class Sig>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    UniqueFunction(std::nullptr_t) {}
    // Short-circuits: moving a UniqueFunction never asks whether it is
    // invocable, which would need complete argument types.
    template <class F, class = std::enable_if_t<std::conjunction_v<
                           std::negation<std::is_same<std::decay_t<F>, UniqueFunction>>,
                           std::negation<std::is_same<std::decay_t<F>, std::nullptr_t>>,
                           std::is_invocable_r<R, std::decay_t<F>&, Args...>>>>
    UniqueFunction(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }
    // Releases the callable and what it captured, unrun.
    void reset() noexcept { impl_.reset(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F&& f) : fn(std::move(f)) {}
        explicit Impl(const F& f) : fn(f) {}
        R call(Args... args) override { return fn(std::forward<Args>(args)...); }
        F fn;
    };
    std::unique_ptr<Base> impl_;
};

}  // namespace webhost
