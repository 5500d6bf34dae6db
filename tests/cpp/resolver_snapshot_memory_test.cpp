// A long session that edits a schema's patterns and rules again and again:
// each resolver used to keep every pattern and expression it ever compiled,
// so the process grew with every edit and neither clear_cache() nor clear()
// gave the memory back. Compiled patterns and graphs now live in the
// snapshots that use them and go with the last of them.
#include "resolver_test_support.h"

#include <algorithm>

#include <kovra/resolvers/generic_resolver.h>

#include "../../resolvers/snapshot/snapshot_counts.h"

using namespace kovra;
using namespace resolver_test;

TEST(SnapshotMemoryMendedFaults, EditedPatternsAndRulesDoNotPileUp) {
    // The file names the schema for the loader; the registry holds it as built here.
    TempDir dir;
    dir.write("edited.kovra", "{ uid: 'edited', root_path: '/r', segmenter: 'FilesystemSegmenter', paths: {} }");
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    const std::string name = uniqueRegistryName("edited-patterns");
    auto& registry = core::Registry::instance(name);
    resolvers::GenericResolver resolver({}, "", name);
    Seg segment("shot", "sh0");
    segment.value("shot.name").rule(expressionRule({"$uppercase({value}) -> code"}));
    auto schema = makeSchema({segment.ptr()}, "/r");
    schema->info.uid = "edited";
    const std::size_t patterns_before = resolvers::sharedPatternEntries();
    const std::size_t graphs_before = resolvers::sharedGraphEntries();
    const std::size_t cores_before = resolvers::sharedCoreEntries();
    for (int n = 0; n < 5000; ++n) {
        segment.ptr()->pattern = "sh" + std::to_string(n);
        segment.ptr()->parse = {expressionRule({"$uppercase({value}) -> code" + std::to_string(n)})};
        registry.cacheSchema("edited", schema);
        const auto read = resolver.contextFromPath("/r/sh" + std::to_string(n), std::nullopt, std::nullopt);
        ASSERT_EQ(read.status, ResolverStatus::SUCCESS) << n;
    }
    // The tables sweep what no snapshot holds once they have doubled: they
    // stay within twice what they held, whatever other snapshots hold.
    EXPECT_LE(resolvers::sharedPatternEntries(), 2 * std::max<std::size_t>(patterns_before, 64) + 2);
    EXPECT_LE(resolvers::sharedGraphEntries(), 2 * std::max<std::size_t>(graphs_before, 64) + 2);
    EXPECT_LE(resolvers::sharedCoreEntries(), 2 * std::max<std::size_t>(cores_before, 64) + 2);
}
