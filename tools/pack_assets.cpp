// pack_assets OUT.cpp ROOT PATH...: compresses each web asset ROOT/PATH into
// one Brotli stream (window 2^22), builds the perfect-hash index over the
// asset paths ("/" + PATH) and writes a translation unit defining
//   webhost::EmbeddedAssetSet korv_embedded::make_asset_set();
// The global content-security hash list holds the SHA-256 of the page's
// module script (/main.js), as a policy would name it.
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "webhost/asset_index.hpp"

namespace {

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pack_assets: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 64, '\0');
    size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const uint8_t*>(plain.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        std::fprintf(stderr, "pack_assets: compression failed\n");
        std::exit(1);
    }
    out.resize(size);
    return out;
}

std::string csp_sha256(const std::string& data) {
    GChecksum* c = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(c, reinterpret_cast<const guchar*>(data.data()), gssize(data.size()));
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(c, digest, &len);
    g_checksum_free(c);
    gchar* b64 = g_base64_encode(digest, len);
    std::string out = "'sha256-" + std::string(b64) + "'";
    g_free(b64);
    return out;
}

struct Index {
    std::uint64_t key = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<int> slot_of;  // item → slot
};

// Hash and displace: buckets of about five paths, largest first.
Index build_index(const std::vector<std::string>& keys) {
    const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
    const std::uint32_t buckets = std::max<std::uint32_t>(1, (n + 4) / 5);
    for (std::uint64_t key = 1;; ++key) {
        std::vector<std::vector<int>> in_bucket(buckets);
        std::vector<webhost::asset_index::Hashes> h;
        for (std::uint32_t i = 0; i < n; ++i) {
            h.push_back(webhost::asset_index::hash(key, keys[i]));
            in_bucket[h.back().g % buckets].push_back(int(i));
        }
        std::vector<std::uint32_t> order(buckets);
        for (std::uint32_t b = 0; b < buckets; ++b) order[b] = b;
        std::sort(order.begin(), order.end(),
                  [&](auto a, auto b) { return in_bucket[a].size() > in_bucket[b].size(); });
        Index idx{key, std::vector<std::pair<std::uint32_t, std::uint32_t>>(buckets, {0, 0}), std::vector<int>(n, -1)};
        std::vector<bool> used(n, false);
        bool ok = true;
        for (auto b : order) {
            bool placed = false;
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1)
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    std::vector<std::uint32_t> slots;
                    for (int i : in_bucket[b]) {
                        auto s = webhost::asset_index::slot(h[i], d1, d2, n);
                        if (used[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) break;
                        slots.push_back(s);
                    }
                    if (slots.size() != in_bucket[b].size()) continue;
                    for (std::size_t k = 0; k < slots.size(); ++k) {
                        used[slots[k]] = true;
                        idx.slot_of[in_bucket[b][k]] = int(slots[k]);
                    }
                    idx.displacements[b] = {d1, d2};
                    placed = true;
                }
            if (!placed) {
                ok = false;
                break;
            }
        }
        if (ok) return idx;
    }
}

std::string bytes_literal(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i % 24 == 0) out += "\n";
        out += std::to_string(static_cast<unsigned char>(s[i]));
        out += ',';
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: pack_assets OUT.cpp ROOT PATH...\n");
        return 2;
    }
    const std::string root = argv[2];
    std::vector<std::string> paths, stored;
    std::optional<std::string> script_hash;
    for (int i = 3; i < argc; ++i) {
        const std::string rel = argv[i];
        const std::string plain = read(root + "/" + rel);
        paths.push_back("/" + rel);
        stored.push_back(compress(plain));
        if (paths.back() == "/main.js") script_hash = csp_sha256(plain);
    }
    const Index idx = build_index(paths);
    std::vector<int> item_at(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) item_at[idx.slot_of[i]] = int(i);

    std::string out = "// Generated by pack_assets. Do not edit.\n#include \"webhost/assets.hpp\"\n\nnamespace korv_embedded {\nnamespace {\n";
    for (std::size_t s = 0; s < item_at.size(); ++s)
        out += "const unsigned char asset" + std::to_string(s) + "[] = {" + bytes_literal(stored[item_at[s]]) + "\n};\n";
    out += "}  // namespace\n\nwebhost::EmbeddedAssetSet make_asset_set();\nwebhost::EmbeddedAssetSet make_asset_set() {\n";
    out += "    using E = webhost::EmbeddedAssetSet::Entry;\n    auto bytes = [](const unsigned char* p, std::size_t n) "
           "{ return std::string_view(reinterpret_cast<const char*>(p), n); };\n";
    out += "    return webhost::EmbeddedAssetSet(\n        {";
    for (auto& [d1, d2] : idx.displacements) out += "{" + std::to_string(d1) + "u, " + std::to_string(d2) + "u}, ";
    out += "},\n        {\n";
    for (std::size_t s = 0; s < item_at.size(); ++s)
        out += "            E{\"" + paths[item_at[s]] + "\", bytes(asset" + std::to_string(s) + ", " +
               std::to_string(stored[item_at[s]].size()) + ")},\n";
    out += "        },\n        " + std::to_string(idx.key) + "ull,\n        {";
    if (script_hash) out += "{webhost::CspHash::Kind::Script, \"" + *script_hash + "\"}";
    out += "});\n}\n\n}  // namespace korv_embedded\n";
    std::ofstream o(argv[1], std::ios::binary);
    o << out;
    return o ? 0 : 1;
}
