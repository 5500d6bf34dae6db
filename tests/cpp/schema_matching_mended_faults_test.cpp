// A schema whose segmenter is not registered cannot cut a path: it matches no
// path, so it answers no call for paths of other schemas and writes none, and
// loading it says so.
#include "resolver_path_test_support.h"

#include <kovra/loader/file_schema_loader.h>

#include "log_capture.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

using loader_test::contains;

class UnregisteredSegmenterMatchesNoPath : public SchemaFilesTest {};

const char* const kShots = "paths: { shot: { pattern: 'sh\\\\d+', target: 'shot' } }";

std::vector<std::string> uids(const std::vector<KovraSchemaInfo>& infos) {
    std::vector<std::string> result;
    for (const auto& info : infos) result.push_back(info.uid);
    return result;
}

}  // namespace

TEST_F(UnregisteredSegmenterMatchesNoPath, AnswersNoCallOfOtherSchemas) {
    schema("good", kShots);
    // Each sorts before good (a longer uid with the same root, or the same uid length and root).
    schema("typo_schema", kShots, "/r", "NoSuchSegmenter");
    dir.write("rootless_typo.kovra", std::string("{ uid: 'rootless_typo', segmenter: 'Nope', ") + kShots + " }");
    dir.write("no_segmenter.kovra", std::string("{ uid: 'no_segmenter', root_path: '/r', ") + kShots + " }");
    // Declared by a file read later, or lent by a parent: registered after all.
    dir.write("a_late.kovra", std::string("{ uid: 'a_late', root_path: '/r', segmenter: 'acme.LateSegmenter', ") +
                                  kShots + " }");
    dir.write("z_declares.kovra", "{ segmenters: ['acme.LateSegmenter'] }");
    dir.write("kid.kovra", "{ uid: 'kid', extends: 'good', root_path: '/c' }");
    // Neither segmenter nor root: nothing to judge a path by, as before.
    dir.write("library.kovra", "{ uid: 'library', templates: { t: { pattern: 'x' } } }");

    auto r = resolver();
    LogCapture logs;
    setVerbosity(Verbosity::Info);
    EXPECT_EQ(r.schemaFromPath("/r/sh1"), "good");
    const std::string out = logs.take();
    for (const auto& [uid, segmenter] : std::vector<std::pair<std::string, std::string>>{
             {"typo_schema", "NoSuchSegmenter"}, {"rootless_typo", "Nope"}}) {
        EXPECT_TRUE(contains(out, "Schema '" + uid + "' names segmenter '" + segmenter +
                                      "', which is not registered: it matches no path"))
            << out;
    }
    EXPECT_TRUE(contains(out, "Schema 'no_segmenter' names no segmenter for its root '/r': it matches no path"))
        << out;
    for (const char* fine : {"a_late", "kid", "good", "library"})
        EXPECT_FALSE(contains(out, "Schema '" + std::string(fine) + "' names")) << out;

    const auto read = r.contextFromPath("/r/sh1", std::nullopt, std::nullopt);
    EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(read.schema_uid, "good");
    const auto written = r.pathFromContext(ctx({{"shot", "sh1"s}}), std::nullopt, std::nullopt);
    EXPECT_EQ(written.schema_uid, "good");
    EXPECT_EQ(written.resolved_path, "/r/sh1");
    // Asked for one of them only, nothing is written.
    EXPECT_EQ(r.pathFromContext(ctx({{"shot", "sh1"s}}), std::nullopt, std::vector<std::string>{"typo*"}).status,
              ResolverStatus::ERROR);

    core::Registry registry(registry_name + "-loader");
    core::FileSchemaLoader loader(registry);
    loader.preload();
    EXPECT_EQ(uids(loader.match(std::nullopt, "/r/sh1"s, std::nullopt)), (std::vector<std::string>{"good", "library"}));
    EXPECT_EQ(uids(loader.match(std::nullopt, "/c/sh1"s, std::nullopt)), (std::vector<std::string>{"kid", "library"}));
    // Without a path there is nothing to cut: every schema stays a candidate.
    EXPECT_EQ(loader.match(std::nullopt, std::nullopt, std::nullopt).size(), 7u);
}
