// A small value-or-error type: GCC 12 has no std::expected.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace webhost {

// Wraps an error so that an Expected can tell it apart from a value, even when T and E are the
// same type.
template <class E>
struct Unexpected {
    E error;
};

// Decays its argument: unexpected("bad") gives Unexpected<const char*>, which still converts into
// an Expected<T, std::string> through the constructor below.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Expected {
public:
    // Implicit, so a function returning Expected can simply return a T.
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

    bool has_value() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    // The checks are asserts only; with NDEBUG, reading the wrong side makes std::get throw
    // std::bad_variant_access.
    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { assert(!has_value()); return std::get<1>(v_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Success without a value.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    // Default construction is success.
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> u) : err_(std::move(u.error)), ok_(false) {}

    bool has_value() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    const E& error() const& { assert(!ok_); return err_; }
    E&& error() && { assert(!ok_); return std::move(err_); }

private:
    // Success leaves err_ default-constructed, so E must be default-constructible here.
    E err_{};
    bool ok_ = true;
};

}  // namespace webhost
