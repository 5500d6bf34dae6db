// The loader matches through an index of its tables; its answers are those of
// matchSchemas on the same metadata, however the segmenters interleave.
#include "schema_loader_test_support.h"

#include <kovra/loader/schema_matching.h>

using namespace loader_test;

namespace {

constexpr const char* kFilesystem = "kovra.impl.segmenters.FilesystemSegmenter";
constexpr const char* kUri = "kovra.impl.segmenters.uri.URISegmenter";

std::vector<std::string> uids(const std::vector<kovra::KovraSchemaInfo>& infos) {
    std::vector<std::string> result;
    for (const auto& info : infos) result.push_back(info.uid);
    return result;
}

}  // namespace

using SchemaLoaderMatching = LoaderTest;

TEST_F(SchemaLoaderMatching, IndexAgreesWithTheTables) {
    auto schema = [&](const std::string& uid, const std::string& segmenter, const std::string& rest) {
        write(uid + ".kovra", "{uid: '" + uid + "', segmenter: '" + segmenter + "', " + rest + " paths: {}}");
    };
    // Segmenters alternate in uid order, one is unknown, one root is inherited.
    schema("a_fs", kFilesystem, "root_path: '/mnt/a',");
    schema("b_uri", kUri, "root_path: 'proj://',");
    schema("c_fs", kFilesystem, "root_path: '/mnt',");
    schema("d_missing", "NoSuchSegmenter", "root_path: '/mnt/a',");
    schema("e_uri", kUri, "root_path: 'proj://shots', path_pattern: 'sh\\\\d+',");
    write("f_child.kovra", "{uid: 'f_child', extends: 'a_fs', paths: {}}");
    schema("g_fs", kFilesystem, "path_pattern: '(?i)^/MNT/A/B',");
    loader.preload();

    std::map<std::string, kovra::KovraSchemaInfo> infos;
    for (const auto& uid : loader.availableSchema()) infos[uid] = loader.loadInfo(uid);
    std::map<std::string, kovra::core::SchemaMatchTests> tests;
    for (const auto& [uid, info] : infos) tests.emplace(uid, kovra::core::SchemaMatchTests(info));

    const std::optional<std::string> paths[] = {
        std::string("/mnt/a/b"), std::string("/mnt/ab"), std::string("/MNT/A"), std::string("proj://shots/sh10"),
        std::string("proj://assets"), std::string("/srv"), std::nullopt,
    };
    for (const auto& path : paths) {
        for (const std::optional<std::string>& pattern :
             {std::optional<std::string>(), std::optional<std::string>("*_fs"), std::optional<std::string>("e*"),
              std::optional<std::string>("c_fs"), std::optional<std::string>("E_URI"),
              std::optional<std::string>("d_missing"), std::optional<std::string>("c_f"),
              std::optional<std::string>("")}) {
            SCOPED_TRACE(path.value_or("(no path)") + " / " + pattern.value_or("(no pattern)"));
            const auto expected = uids(kovra::core::matchSchemas(registry, infos, tests, pattern, path, std::nullopt));
            EXPECT_EQ(uids(loader.match(pattern, path, std::nullopt)), expected);
        }
    }
    // Longer roots first, then longer uids; the unknown segmenter fits no path.
    EXPECT_EQ(uids(loader.match(std::nullopt, std::string("/mnt/a/b"), std::nullopt)),
              (std::vector<std::string>{"f_child", "a_fs", "c_fs", "g_fs"}));
}

// A filter without wildcards is looked up by uid, ASCII case aside; it finds
// what testing every uid finds, uids that differ only in case included, in the
// same order.
TEST_F(SchemaLoaderMatching, FilterWithoutWildcardsFindsWhatEveryUidTestFinds) {
    for (const char* uid : {"Shots", "shots", "SHOTS", "shots_old", "sh\xC9ts"})
        write(std::string(uid) + "_file.kovra", std::string("{uid: '") + uid + "', paths: {}}");
    loader.preload();

    std::map<std::string, kovra::KovraSchemaInfo> infos;
    for (const auto& uid : loader.availableSchema()) infos[uid] = loader.loadInfo(uid);
    std::map<std::string, kovra::core::SchemaMatchTests> tests;
    for (const auto& [uid, info] : infos) tests.emplace(uid, kovra::core::SchemaMatchTests(info));

    for (const char* pattern : {"shots", "sHoTs", "shots_old", "shot", "sh\xC9ts", "sh\xE9ts", "", "sh?ts"}) {
        SCOPED_TRACE(pattern);
        const auto expected =
            uids(kovra::core::matchSchemas(registry, infos, tests, std::string(pattern), std::nullopt, std::nullopt));
        EXPECT_EQ(uids(loader.match(std::string(pattern), std::nullopt, std::nullopt)), expected);
    }
    EXPECT_EQ(uids(loader.match(std::string("SHOTS"), std::nullopt, std::nullopt)),
              (std::vector<std::string>{"SHOTS", "Shots", "shots"}));
}
