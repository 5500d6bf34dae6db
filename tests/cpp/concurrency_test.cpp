/*
 * Checks that logger look-up, registry instances and verbosity changes behave under concurrent
 * threads. Each test starts threads that hit the same shared entry point, joins them all, and then
 * compares what each thread saw. Every racer must get the same object, and the final state must
 * reflect the last setting.
 */
#include <gtest/gtest.h>

#include <thread>

#include <kovra/core/logging.h>
#include <kovra/core/registry.h>

using namespace kovra;

// Look-up and creation of a logger behave as one step: racing first requests
// all receive the one logger, and none fails.
TEST(Concurrency, RacingFirstLoggerRequests) {
    // Each round uses a fresh name, so every round races on a logger that does not exist yet
    // rather than on one made earlier.
    for (int round = 0; round < 20; ++round) {
        const std::string name = "kovra.test.race." + std::to_string(round);
        std::vector<spdlog::logger*> seen(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] { seen[i] = core::getLogger(name).get(); });
        for (auto& thread : threads) thread.join();
        for (auto* logger : seen) EXPECT_EQ(logger, seen[0]);
    }
}

TEST(Concurrency, RacingRegistryInstances) {
    std::vector<core::Registry*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &core::Registry::instance("kovra.test.race"); });
    for (auto& thread : threads) thread.join();
    for (auto* registry : seen) EXPECT_EQ(registry, seen[0]);
    // The single instance the racers share is also filled in: it already knows the segmenter named
    // "FilesystemSegmenter".
    EXPECT_TRUE(seen[0]->getSegmenterInfo("FilesystemSegmenter"));
}

TEST(Concurrency, VerbosityChangesWhileLoggersAreMade) {
    std::thread setter([] {
        // `i % 5` cycles the level through 0 to 4 while the other thread is creating loggers.
        for (int i = 0; i < 200; ++i) setVerbosity(i % 5);
    });
    std::thread maker([] {
        for (int i = 0; i < 200; ++i) core::getLogger("kovra.test.churn." + std::to_string(i));
    });
    setter.join();
    maker.join();
    // Setting Quiet after the churn must reach loggers made earlier, so the first churn logger
    // reports level off.
    setVerbosity(Verbosity::Quiet);
    EXPECT_EQ(core::getLogger("kovra.test.churn.0")->level(), spdlog::level::off);
}
