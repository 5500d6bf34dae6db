// A schema stored again while other threads write paths from it: each
// store makes the next call compile the tree afresh, and a call that is
// still reading the form compiled before must keep it. Two schema objects
// take turns in the registry, the tree as loaded and one whose leaf rule was
// edited; every write answers as one of the two.
#include "resolver_test_support.h"
#include "watchdog.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include <kovra/resolvers/generic_resolver.h>

using namespace kovra;
using namespace resolver_test;

namespace {

const std::string kTree = threeLevelSchema("stored");

std::shared_ptr<KovraSchema> loaded(const std::string& registry) {
    core::FileSchemaLoader loader(core::Registry::instance(registry));
    loader.preload();
    return loader.loadSchema("stored");
}

std::string written(resolvers::GenericResolver& r) {
    AnyMap context{{"show", std::string("a")}, {"code", std::string("sq_10")}, {"name", std::string("x")}};
    return r.pathFromContext(context, std::vector<std::string>{"file"}, std::nullopt).resolved_path.value_or("-");
}

}  // namespace

TEST(ConcurrencyRecompiledSchemaMendedFaults, CallsKeepTheFormTheyReadWhileTheSchemaIsStoredAgain) {
    TempDir dir;
    dir.write("stored.kovra", kTree);
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    const std::string registry = uniqueRegistryName("stored");
    const auto first = loaded(registry);
    const auto edited = loaded(uniqueRegistryName("edited"));
    auto& name = *edited->root_segments.at(0)->branches.at("").at(0)->branches.at("").at(0);
    AnyMap rule{{"expressions", std::vector<std::string>{"EDITED-{name}"}}};
    name.format = {rule};

    // Each answers on this thread first, which also leaves the patterns'
    // characters known to the standard library's shared tables.
    auto& stored = core::Registry::instance(registry);
    resolvers::GenericResolver serial({}, "", registry);
    for (const auto& [schema, path] : {std::pair(edited, "/r/a/sq_10/EDITED-x"), std::pair(first, "/r/a/sq_10/x")}) {
        stored.cacheSchema("stored", schema);
        ASSERT_EQ(written(serial), path);
    }

    constexpr int kWriters = 4;
    constexpr int kStores = 200;
    constexpr int kOverlappedWrites = 100;
    std::atomic<bool> storing{true};
    std::atomic<int> unexpected{0};
    std::atomic<int> writes{0};
    {
        Watchdog watchdog;
        std::vector<std::thread> threads;
        for (int t = 0; t < kWriters; ++t)
            threads.emplace_back([&] {
                resolvers::GenericResolver r({}, "", registry);
                do {
                    const std::string path = written(r);
                    if (path != "/r/a/sq_10/x" && path != "/r/a/sq_10/EDITED-x") ++unexpected;
                    ++writes;
                } while (storing.load());
            });
        // Stores go on until the writers have overlapped a good many of them.
        threads.emplace_back([&] {
            for (int n = 0; n < kStores || writes.load() < kOverlappedWrites; ++n)
                stored.cacheSchema("stored", n % 2 ? edited : first);
            storing = false;
        });
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(unexpected.load(), 0);

    // The one stored last answers.
    for (const auto& [schema, path] : {std::pair(edited, "/r/a/sq_10/EDITED-x"), std::pair(first, "/r/a/sq_10/x")}) {
        stored.cacheSchema("stored", schema);
        EXPECT_EQ(written(serial), path);
    }
}
