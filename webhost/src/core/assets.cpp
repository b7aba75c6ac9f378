/*
 * Serves embedded Brotli-compressed assets and per-page CSP hashes through two perfect-hash
 * indexes. find hashes a path with the index's key, uses the hash's g to pick a displacement pair,
 * and computes the one slot the path could occupy. It then confirms the match by comparing the
 * stored path. get_asset decompresses the matched entry, and asset_csp_hashes appends a page's own
 * hashes to the global ones.
 */
#include "webhost/assets.hpp"

#include <brotli/decode.h>

#include "webhost/asset_index.hpp"

namespace webhost {

namespace {

// The index's one candidate slot for `path`, or none.
template <class E, class PathOf>
const E* find(const std::vector<EmbeddedAssetSet::Displacement>& disp, const std::vector<E>& entries,
              std::uint64_t key, std::string_view path, PathOf path_of) {
    // This guard keeps the modulo and the slot computation from running on an empty table.
    if (disp.empty() || entries.empty()) return nullptr;
    const auto h = asset_index::hash(key, path);
    const auto& d = disp[h.g % disp.size()];
    const E& e = entries[asset_index::slot(h, d.d1, d.d2, static_cast<std::uint32_t>(entries.size()))];
    // The comparison is needed because a path absent from the index still hashes to some slot.
    return path_of(e) == path ? &e : nullptr;
}

}  // namespace

EmbeddedAssetSet::EmbeddedAssetSet(std::vector<Displacement> displacements, std::vector<Entry> entries,
                                   std::uint64_t key, std::vector<CspHash> global_hashes,
                                   std::vector<Displacement> page_displacements, std::vector<PageHashes> page_entries,
                                   std::uint64_t page_key)
    : displacements_(std::move(displacements)),
      entries_(std::move(entries)),
      key_(key),
      global_hashes_(std::move(global_hashes)),
      page_displacements_(std::move(page_displacements)),
      page_entries_(std::move(page_entries)),
      page_key_(page_key) {}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetSet::get_asset(std::string_view path) const {
    const Entry* e = find(displacements_, entries_, key_, path, [](const Entry& x) { return x.path; });
    if (!e) return std::nullopt;
    // The entry is decompressed on every call; nothing is cached. A corrupt stream also yields
    // nullopt, the same answer as an unknown path.
    return brotli_decompress(e->stored);
}

std::vector<AssetProvider::StoredAsset> EmbeddedAssetSet::iterate_assets() const {
    std::vector<StoredAsset> out;
    out.reserve(entries_.size());
    // These are the stored, still compressed bytes, not the decoded asset.
    for (const auto& e : entries_) out.push_back({e.path, e.stored});
    return out;
}

std::vector<CspHash> EmbeddedAssetSet::asset_csp_hashes(std::string_view page_path) const {
    // The global hashes always come first. A page without an entry of its own gets only them.
    std::vector<CspHash> out = global_hashes_;
    if (const PageHashes* p = find(page_displacements_, page_entries_, page_key_, page_path,
                                   [](const PageHashes& x) { return x.page; }))
        out.insert(out.end(), p->hashes.begin(), p->hashes.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::string_view stream) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::vector<std::uint8_t> out;
    // The input size is only a first guess; the output grows past it as needed.
    out.reserve(stream.size());
    size_t avail_in = stream.size();
    auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    BrotliDecoderResult r;
    do {
        // Output is taken in 16 KiB chunks, and each chunk's written part is appended before the
        // next round.
        std::uint8_t buf[16384];
        size_t avail_out = sizeof buf;
        std::uint8_t* next_out = buf;
        // All input is supplied at once, so NEEDS_MORE_INPUT ends the loop and means a truncated
        // stream, which fails below.
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), buf, next_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(st);
    // Trailing bytes after the stream's end make it invalid, too.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

}  // namespace webhost
