// The perfect-hash index of the embedded assets, shared by the build-time
// packer and the run-time lookup: a keyed 64-bit hash of the path, split into
// a bucket number and two slot hashes; each bucket's displacement pair
// (d1, d2) places its paths at slot (f1 + d1 * f2 + d2) mod n.
#pragma once

#include <cstdint>
#include <string_view>

namespace webhost::asset_index {

struct Hashes {
    std::uint32_t g, f1, f2;
};

// SipHash-1-3 is more than an index of a handful of paths needs: a keyed
// FNV-1a with a final avalanche is enough and cheap.
constexpr Hashes hash(std::uint64_t key, std::string_view path) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull ^ key;
    for (unsigned char c : path) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return {static_cast<std::uint32_t>((h >> 42) & 0x1fffff), static_cast<std::uint32_t>((h >> 21) & 0x1fffff),
            static_cast<std::uint32_t>(h & 0x1fffff)};
}

constexpr std::uint32_t slot(const Hashes& h, std::uint32_t d1, std::uint32_t d2, std::uint32_t n) noexcept {
    return static_cast<std::uint32_t>((std::uint64_t(d2) + std::uint64_t(h.f1) * d1 + h.f2) % n);
}

}  // namespace webhost::asset_index
