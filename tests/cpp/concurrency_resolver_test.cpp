// Resolvers on several threads, in the forms the design allows: each thread
// its own resolver on a registry of its own, or resolvers that share a
// registry name (and so a registry) taking turns under the caller's lock.
// Run under ThreadSanitizer, these prove that no state is shared behind the
// caller's back.
#include "result_description.h"
#include "resolver_test_support.h"

#include <mutex>
#include <sstream>
#include <thread>

#include <kovra/core/logging.h>
#include <kovra/resolvers/generic_resolver.h>

using namespace kovra;
using namespace resolver_test;

namespace {

// The serial resolver and every thread resolve this same list in order, so results are compared
// position by position.
const std::vector<std::string> kPaths = {
    "/mnt/prod/demo",
    "/mnt/prod/demo/shots/sq010/sh0040",
    "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
    "/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
    "/mnt/prod/demo/SQ020_SH0100",
    "/mnt/prod/demo/SQ020_SH0100/comp/notes.txt",
    "/mnt/prod/demo/props",
};

std::vector<std::string> resolveAll(resolvers::GenericResolver& resolver) {
    std::vector<std::string> described;
    for (const auto& path : kPaths)
        described.push_back(describe(resolver.contextFromPath(path, std::nullopt, std::nullopt)));
    return described;
}

class ConcurrencyResolvers : public ::testing::Test {
protected:
    // Members such as env are initialised before this body runs, so the serial resolver already
    // sees the schema path; it runs on a uniquely named registry and so starts cold.
    ConcurrencyResolvers() {
        resolvers::GenericResolver serial({}, "", uniqueRegistryName("serial"));
        expected = resolveAll(serial);
    }

    ScopedEnv env{"KOVRA_SCHEMA_PATH", std::string(KOVRA_SOURCE_DIR) + "/examples/schemas"};
    std::vector<std::string> expected;
    static constexpr int kThreads = 4;
    static constexpr int kRounds = 3;
};

}  // namespace

TEST_F(ConcurrencyResolvers, OwnResolverAndRegistryPerThread) {
    // Guards the comparison: the first expected result must be a real match of the production
    // schema's project endpoint.
    ASSERT_EQ(expected.front().rfind("1 production project ", 0), 0u) << expected.front();
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // A registry name of its own per thread, so no registry cache is shared between
            // threads.
            resolvers::GenericResolver resolver({}, "", uniqueRegistryName("own"));
            for (int round = 0; round < kRounds; ++round) {
                seen[i] = resolveAll(resolver);
                // These results are ignored; the calls add writes and schema lookups on the same
                // resolver between the reads that are checked.
                resolver.pathFromContext(AnyMap{{"project", AnyMap{{"name", std::string("demo")}}}},
                                         std::nullopt, std::nullopt);
                resolver.schemaFromPath(kPaths[1]);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& described : seen) EXPECT_EQ(described, expected);
}

// The first operation of each resolver builds the shared registry's schemas;
// the caller's lock orders those writes with every later read.
TEST_F(ConcurrencyResolvers, ResolversSharingARegistryTakeTurnsUnderTheCallersLock) {
    const std::string shared = uniqueRegistryName("shared");
    std::mutex lock;
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            resolvers::GenericResolver resolver({}, "", shared);
            for (int round = 0; round < kRounds; ++round) {
                // The lock covers a whole resolveAll, so one thread's round never interleaves with
                // another's on the shared registry.
                std::lock_guard<std::mutex> turn(lock);
                seen[i] = resolveAll(resolver);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& described : seen) EXPECT_EQ(described, expected);
}

TEST_F(ConcurrencyResolvers, OneResolverHandedBetweenThreads) {
    // Made on the main thread and used by each thread in turn; the lock keeps uses apart and
    // orders each thread's changes to the resolver before the next thread reads them.
    resolvers::GenericResolver resolver({}, "", uniqueRegistryName("handed"));
    std::mutex lock;
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            std::lock_guard<std::mutex> turn(lock);
            seen[i] = resolveAll(resolver);
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& described : seen) EXPECT_EQ(described, expected);
}

// Logging threads, resolvers that log, and verbosity changes at once.
TEST_F(ConcurrencyResolvers, ResolversLogWhileTheVerbosityChanges) {
    loader_test::Logs logs;
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            resolvers::GenericResolver resolver({}, "", uniqueRegistryName("logging"));
            seen[i] = resolveAll(resolver);
        });
    }
    // An extra thread cycles the verbosity through 0 to 4 fifty times while the resolvers run and
    // log.
    threads.emplace_back([] {
        for (int i = 0; i < 50; ++i) setVerbosity(i % 5);
    });
    for (auto& thread : threads) thread.join();
    // After every thread has joined, a last resolver runs at Flow verbosity, and the captured text
    // must hold its "contextFromPath: " line for the shot path.
    setVerbosity(Verbosity::Flow);
    resolvers::GenericResolver last({}, "", uniqueRegistryName("logging"));
    last.contextFromPath(kPaths[1], std::nullopt, std::nullopt);
    const std::string out = logs.take();
    // The changing verbosity must not alter any resolved result.
    for (const auto& described : seen) EXPECT_EQ(described, expected);
    EXPECT_NE(out.find("contextFromPath: " + kPaths[1]), std::string::npos);
}
