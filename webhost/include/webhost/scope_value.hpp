// Scope values: the JSON-like values that permissions and grants carry to
// the services that judge their own arguments (for example the URL globs the
// link opener accepts).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace webhost {

// Null, boolean, number, text, list of values, or object (an ordered map from
// text to value, keys compared byte by byte).
class ScopeValue {
public:
    using List = std::vector<ScopeValue>;
    using Object = std::map<std::string, ScopeValue, std::less<>>;

    enum class Kind { null, boolean, number, text, list, object };

    ScopeValue() noexcept = default;
    ScopeValue(std::nullptr_t) noexcept {}
    ScopeValue(bool b) noexcept : v_(b) {}
    ScopeValue(double n) noexcept : v_(n) {}
    ScopeValue(int n) noexcept : v_(static_cast<double>(n)) {}
    ScopeValue(std::string s) : v_(std::move(s)) {}
    ScopeValue(std::string_view s) : v_(std::string(s)) {}
    ScopeValue(const char* s) : v_(std::string(s)) {}
    ScopeValue(List l) : v_(std::move(l)) {}
    ScopeValue(Object o) : v_(std::move(o)) {}

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    bool is_null() const noexcept { return kind() == Kind::null; }

    // The value as the given kind, or null when it is of another kind.
    const bool* as_bool() const noexcept { return std::get_if<bool>(&v_); }
    const double* as_number() const noexcept { return std::get_if<double>(&v_); }
    const std::string* as_text() const noexcept { return std::get_if<std::string>(&v_); }
    const List* as_list() const noexcept { return std::get_if<List>(&v_); }
    List* as_list() noexcept { return std::get_if<List>(&v_); }
    const Object* as_object() const noexcept { return std::get_if<Object>(&v_); }
    Object* as_object() noexcept { return std::get_if<Object>(&v_); }

    // The field `name` of an object value; null when absent or not an object.
    const ScopeValue* field(std::string_view name) const noexcept;

    friend bool operator==(const ScopeValue& a, const ScopeValue& b);

private:
    std::variant<std::monostate, bool, double, std::string, List, Object> v_;
};

// Puts `name` into the object `object` and gives back the value it replaced,
// or none.
std::optional<ScopeValue> insert_scope_field(ScopeValue::Object& object, std::string name, ScopeValue value);

}  // namespace webhost
