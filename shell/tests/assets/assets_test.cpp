// The embedded asset set: the files of ../src, compressed at build time and
// found through the perfect-hash index.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "context.hpp"
#include "webhost/asset_index.hpp"

namespace {

std::string source_file(const std::string& rel) {
    std::ifstream in(std::string(KORV_SOURCE_DIR) + "/src" + rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* const paths[] = {"/index.html", "/main.js", "/styles.css", "/assets/javascript.svg",
                             "/assets/webhost.svg"};

TEST(EmbeddedAssets, EachPathGivesExactlyItsFilesBytes) {
    const auto set = korv::context::embedded_assets();
    for (const char* p : paths) {
        auto got = set.get_asset(p);
        ASSERT_TRUE(got.has_value()) << p;
        const std::string want = source_file(p);
        ASSERT_FALSE(want.empty()) << p;
        EXPECT_EQ(std::string(got->begin(), got->end()), want) << p;
    }
}

TEST(EmbeddedAssets, OnlyExactPathsAreFound) {
    const auto set = korv::context::embedded_assets();
    using namespace std::string_view_literals;
    for (std::string_view p : {"index.html"sv, "/INDEX.HTML"sv, "/index.htm"sv, "/index.html/"sv, "//index.html"sv,
                               "/"sv, ""sv, "/missing.js"sv, "/assets/"sv, "/main.js\0x"sv})
        EXPECT_FALSE(set.get_asset(p).has_value()) << p;
}

TEST(EmbeddedAssets, IterationYieldsTheFiveStoredStreamsInSlotOrderEveryTime) {
    const auto set = korv::context::embedded_assets();
    const auto first = set.iterate_assets();
    const auto second = set.iterate_assets();
    ASSERT_EQ(first.size(), 5u);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].path, second[i].path);
        EXPECT_EQ(first[i].stored.data(), second[i].stored.data()) << "borrowed, not copied";
        seen.insert(std::string(first[i].path));
        // Each stored run is one complete stream of the file, smaller than it.
        const std::string plain = source_file(std::string(first[i].path));
        EXPECT_LT(first[i].stored.size(), plain.size());
        std::string out(plain.size(), '\0');
        size_t out_size = out.size();
        EXPECT_EQ(BrotliDecoderDecompress(first[i].stored.size(),
                                          reinterpret_cast<const uint8_t*>(first[i].stored.data()), &out_size,
                                          reinterpret_cast<uint8_t*>(out.data())),
                  BROTLI_DECODER_RESULT_SUCCESS);
        EXPECT_EQ(out.substr(0, out_size), plain);
    }
    EXPECT_EQ(seen, (std::set<std::string>(std::begin(paths), std::end(paths))));
}

TEST(EmbeddedAssets, OneScriptHashForEveryPage) {
    const auto set = korv::context::embedded_assets();
    for (const char* page : {"/index.html", "/other.html", ""}) {
        auto hashes = set.asset_csp_hashes(page);
        ASSERT_EQ(hashes.size(), 1u) << page;
        EXPECT_EQ(hashes[0].kind, webhost::CspHash::Kind::Script);
        EXPECT_EQ(hashes[0].source.size(), 53u);
        EXPECT_EQ(hashes[0].source.substr(0, 8), "'sha256-");
        EXPECT_EQ(hashes[0].source.back(), '\'');
    }
}

TEST(EmbeddedAssets, ABrokenStreamGivesNothing) {
    const auto good = korv::context::embedded_assets().iterate_assets();
    std::string truncated(good[0].stored.substr(0, good[0].stored.size() / 2));
    std::string trailing = std::string(good[0].stored) + "x";
    for (const std::string* bad : {&truncated, &trailing}) {
        // One path in a one-slot index: it is always found, then fails to decode.
        webhost::EmbeddedAssetSet set({{0, 0}}, {{"/broken.css", *bad}}, 1, {});
        EXPECT_FALSE(set.get_asset("/broken.css").has_value());
    }
}

TEST(AssetIndex, TheKeyedHashSpreadsPathsOverBuckets) {
    // The packer relies on paths spreading over the buckets whatever the key.
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) keys.push_back("/file" + std::to_string(i) + ".js");
    for (std::uint64_t key = 1; key < 4; ++key) {
        std::set<std::uint32_t> g;
        for (auto& k : keys) g.insert(webhost::asset_index::hash(key, k).g % 8);
        EXPECT_GT(g.size(), 4u) << "key " << key;
    }
}

}  // namespace
