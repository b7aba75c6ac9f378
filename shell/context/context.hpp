// The application context: built once, at start-up, on the context thread.
#pragma once

#include "webhost/assets.hpp"
#include "webhost/context.hpp"
#include "webhost/url.hpp"

namespace korv::context {

// The product name, version and identity texts.
inline constexpr std::string_view product_name = "KORValeth";
inline constexpr std::string_view identifier = "com.korvaleth.app";
inline constexpr std::string_view package_name = "korv-desktop";
inline constexpr std::string_view authors = "you";
inline constexpr std::string_view description = "KORValeth \u2014 app de mesa";
inline constexpr std::string_view additional_browser_args =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion";

// The configuration record, with the window `main` on the parsed start URL.
webhost::Config build_config(webhost::url::ParsedUrl start_url);

// The embedded web assets, built in place from constant data.
webhost::EmbeddedAssetSet embedded_assets();

// Assembles the whole context. Every start-up constant is parsed here; a
// parse failure is a fatal error of the calling thread.
webhost::AppContext build_context(webhost::EmbeddedAssetSet assets);

}  // namespace korv::context
