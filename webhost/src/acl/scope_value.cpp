#include "webhost/scope_value.hpp"

namespace webhost {

const ScopeValue* ScopeValue::field(std::string_view name) const noexcept {
    const Object* object = as_object();
    if (object == nullptr) return nullptr;
    auto it = object->find(name);
    return it == object->end() ? nullptr : &it->second;
}

bool operator==(const ScopeValue& a, const ScopeValue& b) { return a.v_ == b.v_; }

std::optional<ScopeValue> insert_scope_field(ScopeValue::Object& object, std::string name, ScopeValue value) {
    auto [it, inserted] = object.try_emplace(std::move(name), std::move(value));
    if (inserted) return std::nullopt;
    // try_emplace left `value` untouched: swap it in and hand the old one back.
    std::optional<ScopeValue> old(std::move(it->second));
    it->second = std::move(value);
    return old;
}

}  // namespace webhost
