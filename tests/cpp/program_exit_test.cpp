// A program that exits while threads are inside calls: the exit handlers
// destroy the library's static objects, and a call still running must find
// none of the ones it uses freed. Schemas are loaded again and again, so that
// the calls are inside the loader and the expression parser as well.
#include "schema_loader_test_support.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <kovra/core/nested_dict.h>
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

// Twenty schemas whose segments read through parse rules. Their patterns
// differ, so that loading one compiles patterns of its own; the second rule,
// a text around the value, runs through the expression evaluator rather than
// as a direct call of the built-in.
constexpr int kSchemas = 20;

std::string exitSchema(int n) {
    const std::string id = std::to_string(n);
    return "{ uid: 'exit" + id + "', root_path: '/exit" + id + "', segmenter: 'FilesystemSegmenter', paths: {\n"
           "  show: { pattern: '[a-z]+" + id + "', target: 'show.name',\n"
           "          parse: { expressions: ['$uppercase({value}) -> up'], targets: { 'show.code': 'up' } },\n"
           "          paths: { shot: { pattern: 'sh(\\\\d+)_" + id + "', endpoint: 'shot',\n"
           "                           parse: { expressions: ['$uppercase(take_{value}) -> up'],\n"
           "                                    targets: { 'shot.code': 'up' } } } } } } }";
}

// What the threads answered, read by the exit handler once the static
// objects are gone.
std::atomic<long> answered_right{0};
std::atomic<long> answered_wrong{0};

bool answersRight(const kovra::KovraContextResolve& result, int n) {
    if (result.status != kovra::ResolverStatus::SUCCESS) return false;
    const std::string id = std::to_string(n);
    const std::pair<const char*, std::string> expected[] = {{"show.code", "DEMO" + id},
                                                            {"shot.code", "TAKE_SH0040_" + id}};
    for (const auto& [key, text_expected] : expected) {
        const std::any value = kovra::core::getNestedValue(result.context, key, std::any());
        const auto* text = std::any_cast<std::string>(&value);
        if (!text || *text != text_expected) return false;
    }
    return true;
}

[[noreturn]] void loadForever(GenericResolver* shared, int first) {
    GenericResolver own;
    for (long call = 0;; ++call) {
        const int n = static_cast<int>((first + call) % kSchemas);
        const std::string id = std::to_string(n);
        const std::string path = "/exit" + id + "/demo" + id + "/sh0040_" + id;
        for (GenericResolver* resolver : {&own, shared}) {
            const bool right = answersRight(resolver->contextFromPath(path, std::nullopt, std::nullopt), n);
            ++(right ? answered_right : answered_wrong);
        }
        if (call % 50 == 49) kovra::core::Registry::instance("default").clearCache();
    }
}

// Exits `delay` after the threads first answer, while they go on loading
// schemas, compiling their patterns and evaluating their rules: 0 unless
// something crashed or answered wrong. As above, the exit waits once the
// static objects made since are destroyed.
[[noreturn]] void exitWhileThreadsLoad(std::chrono::milliseconds delay) {
    std::atexit(+[] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (answered_right.load() == 0 || answered_wrong.load() != 0) std::_Exit(3);
    });
    auto* shared = new GenericResolver;  // used by the threads until the end
    for (int n = 0; n < 8; ++n) std::thread(loadForever, shared, n * 3).detach();
    while (answered_right.load() + answered_wrong.load() < 16) std::this_thread::yield();
    std::this_thread::sleep_for(delay);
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

// Calls that load schemas (at first and again after clearCache) compile
// patterns, and every rule of a single expression is evaluated: a cache of
// the pattern compiler or a constant of the evaluator freed at exit was read
// by a thread still inside them.
TEST(ProgramExitMendedFaults, ExitingWhileThreadsCompilePatternsFreesNothingTheyUse) {
    // Each run is a fork of this process, which makes none of the library's
    // static objects before it: they are all made after the exit handler
    // that waits (when the test runs in a process of its own, as ctest runs it).
    GTEST_FLAG_SET(death_test_style, "fast");
    loader_test::TempDir dir;
    for (int n = 0; n < kSchemas; ++n) dir.write("exit" + std::to_string(n) + ".kovra", exitSchema(n));
    loader_test::ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    constexpr int kRuns = 4;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        const std::chrono::milliseconds delay(1 + 19 * run / (kRuns - 1));
        EXPECT_EXIT(exitWhileThreadsLoad(delay), ::testing::ExitedWithCode(0), "");
    }
}
