// The application's own web assets, compiled in and served by the asset
// protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webhost {

struct CspHash {
    enum class Kind { Script, Style };
    Kind kind;
    std::string_view source;  // "'sha256-…'"
};

// What the asset protocol asks for a file of the application's own origin.
class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    virtual void prepare() {}
    // The file's plain bytes, or none for an unknown path or a broken stream.
    virtual std::optional<std::vector<std::uint8_t>> get_asset(std::string_view path) const = 0;
    struct StoredAsset {
        std::string_view path;
        std::string_view stored;  // still compressed
    };
    virtual std::vector<StoredAsset> iterate_assets() const = 0;
    virtual std::vector<CspHash> asset_csp_hashes(std::string_view page_path) const = 0;
};

}  // namespace webhost

namespace webhost {

// Web files compiled into the program, Brotli-compressed, with the
// content-security hashes that belong to them, found through perfect-hash
// indexes made at build time. Owns no memory of its own: every path and byte
// run is constant data.
class EmbeddedAssetSet final : public AssetProvider {
public:
    struct Entry {
        std::string_view path;    // begins with "/"
        std::string_view stored;  // one complete Brotli stream
    };
    struct PageHashes {
        std::string_view page;
        std::vector<CspHash> hashes;
    };
    struct Displacement {
        std::uint32_t d1, d2;
    };

    EmbeddedAssetSet() = default;
    // Entries and page entries in slot order, with their index's
    // displacement table (one pair a bucket) and key.
    EmbeddedAssetSet(std::vector<Displacement> displacements, std::vector<Entry> entries, std::uint64_t key,
                     std::vector<CspHash> global_hashes, std::vector<Displacement> page_displacements = {},
                     std::vector<PageHashes> page_entries = {}, std::uint64_t page_key = 0);

    std::optional<std::vector<std::uint8_t>> get_asset(std::string_view path) const override;
    std::vector<StoredAsset> iterate_assets() const override;
    std::vector<CspHash> asset_csp_hashes(std::string_view page_path) const override;

private:
    std::vector<Displacement> displacements_;
    std::vector<Entry> entries_;
    std::uint64_t key_ = 0;
    std::vector<CspHash> global_hashes_;
    std::vector<Displacement> page_displacements_;
    std::vector<PageHashes> page_entries_;
    std::uint64_t page_key_ = 0;
};

// Decodes one complete Brotli stream; none when it does not decode.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::string_view stream);

}  // namespace webhost
