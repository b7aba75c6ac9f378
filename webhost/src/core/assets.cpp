#include "webhost/assets.hpp"

#include <brotli/decode.h>

namespace webhost {

EmbeddedAssetSet::EmbeddedAssetSet(std::vector<Entry> entries, std::vector<CspHash> global_hashes,
                                   std::vector<PageHashes> page_hashes)
    : entries_(std::move(entries)), global_hashes_(std::move(global_hashes)), page_hashes_(std::move(page_hashes)) {}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetSet::get_asset(std::string_view path) const {
    for (const auto& e : entries_)
        if (e.path == path) return brotli_decompress(e.stored);
    return std::nullopt;
}

std::vector<AssetProvider::StoredAsset> EmbeddedAssetSet::iterate_assets() const {
    std::vector<StoredAsset> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back({e.path, e.stored});
    return out;
}

std::vector<CspHash> EmbeddedAssetSet::asset_csp_hashes(std::string_view page_path) const {
    std::vector<CspHash> out = global_hashes_;
    for (const auto& p : page_hashes_)
        if (p.page == page_path) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::string_view stream) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(stream.size());
    size_t avail_in = stream.size();
    auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    BrotliDecoderResult r;
    do {
        std::uint8_t buf[16384];
        size_t avail_out = sizeof buf;
        std::uint8_t* next_out = buf;
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), buf, next_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(st);
    // Trailing bytes after the stream's end make it invalid, too.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

}  // namespace webhost
