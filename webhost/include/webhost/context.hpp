// The application context: everything about the application that is fixed at
// build time, handed whole to the platform when the application is built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webhost/acl.hpp"
#include "webhost/assets.hpp"
#include "webhost/config.hpp"
#include "webhost/semver.hpp"

namespace webhost {

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// RGBA pixels, top row first; borrowed from constant data or owned.
struct IconImage {
    std::variant<std::string_view, std::vector<std::uint8_t>> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::string_view bytes() const {
        if (auto* v = std::get_if<std::string_view>(&rgba)) return *v;
        const auto& o = std::get<std::vector<std::uint8_t>>(rgba);
        return {reinterpret_cast<const char*>(o.data()), o.size()};
    }
};

struct AppContext {
    Config config;
    PackageIdentity package;
    std::optional<std::vector<std::uint8_t>> app_icon;
    IconImage default_window_icon;
    AccessAuthority authority;
    std::unique_ptr<AssetProvider> assets;
    // Page-script bundles that every page receives, in order.
    std::optional<std::vector<std::string_view>> global_api_scripts;
};

}  // namespace webhost
