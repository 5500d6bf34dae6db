// Loggers written from several threads while the verbosity changes: every
// line comes out whole, and the last verbosity set is the one in force.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include <kovra/core/logging.h>

#include "schema_loader_test_support.h"

using namespace kovra;

TEST(ConcurrencyLogging, LinesStayWholeWhileTheVerbosityChanges) {
    constexpr int kThreads = 4;
    constexpr int kLines = 50;
    loader_test::Logs logs;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i] {
            for (int n = 0; n < kLines; ++n) {
                // A logger shared by every thread and one of this thread's own.
                core::getLogger("kovra.test.lines")->info("shared line {} {}", i, n);
                core::getLogger("kovra.test.lines." + std::to_string(i))->info("own line {} {}", i, n);
            }
        });
    }
    threads.emplace_back([] {
        for (int n = 0; n < 100; ++n) setVerbosity(n % 2 ? Verbosity::Info : Verbosity::Trace);
    });
    for (auto& thread : threads) thread.join();
    setVerbosity(Verbosity::Info);
    core::getLogger("kovra.test.lines.0")->info("last line");
    const std::string out = logs.take();

    const std::regex whole(R"(^(?:[a-z.0-9]+:info: |info: )?(?:(?:shared|own) line \d+ \d+|last line)$)");
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++count;
    }
    EXPECT_GT(count, 0);
    EXPECT_NE(out.find("last line"), std::string::npos);
    EXPECT_EQ(core::getLogger("kovra.test.lines.3")->level(), spdlog::level::info);
}

// A logger that several threads ask for first at the same moment: the one
// that loses the race to make it must not find it before it has its level
// and format.
TEST(ConcurrencyLoggingMendedFaults, ALoggerFirstUsedOnSeveralThreadsWritesInItsFormat) {
    constexpr int kRounds = 40;
    constexpr int kThreads = 4;
    loader_test::Logs logs;  // Trace: lines read "name:info: text"
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "kovra.test.first." + std::to_string(round);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&name, i] { core::getLogger(name)->info("first {}", i); });
        for (auto& thread : threads) thread.join();
    }
    const std::string out = logs.take();
    const std::regex made(R"(^kovra\.test\.first\.\d+:info: first \d$)");
    std::istringstream lines(out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(std::regex_match(line, made)) << line;
    EXPECT_EQ(count, kRounds * kThreads);
}
