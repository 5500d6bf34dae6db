// A program that exits while threads are inside calls: the exit handlers
// destroy the library's static objects, and a call still running must find
// none of the ones it uses freed. Schemas are loaded again and again, so that
// the calls are inside the loader and the expression parser as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/resolvers/generic_resolver.h>

namespace {

using kovra::resolvers::GenericResolver;

std::atomic<long> calls{0};

[[noreturn]] void resolveForever(GenericResolver* shared) {
    GenericResolver own;
    const std::vector<std::string> paths = {"/mnt/prod/demo", "/mnt/prod/demo/shots/sq010/sh0040",
                                            "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr"};
    for (;;) {
        for (const auto& path : paths) {
            own.contextFromPath(path, std::nullopt, std::nullopt);
            shared->contextFromPath(path, std::nullopt, std::nullopt);
            ++calls;
        }
        kovra::core::Registry::instance("default").clearCache();
    }
}

// Leaves the threads inside calls and exits: 0 unless something crashed.
// The exit waits a little once the static objects made since have been
// destroyed, so that the threads go on past them.
[[noreturn]] void exitWhileThreadsResolve() {
    std::atexit(+[] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    auto* shared = new GenericResolver;  // used by the threads until the end
    for (int n = 0; n < 12; ++n) std::thread(resolveForever, shared).detach();
    while (calls.load() < 300) std::this_thread::yield();
    std::exit(0);
}

}  // namespace

TEST(ProgramExitMendedFaults, ExitingWhileThreadsLoadSchemasFreesNothingTheyUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EXIT(exitWhileThreadsResolve(), ::testing::ExitedWithCode(0), "");
    }
}
