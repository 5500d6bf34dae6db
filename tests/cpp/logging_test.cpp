#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <kovra/core/logging.h>

#include "log_capture.h"
#include "second_logging_copy.h"

using namespace kovra;
using kovra::core::getLogger;
using spdlog::level::level_enum;

namespace {

struct QuietAfter {
    ~QuietAfter() { setVerbosity(Verbosity::Quiet); }
};

}  // namespace

TEST(Logging, StartsQuiet) {
    EXPECT_EQ(getVerbosity(), Verbosity::Quiet);
    EXPECT_EQ(getLogger("kovra.test.start")->level(), spdlog::level::off);
}

TEST(Logging, LevelsFollowVerbosity) {
    QuietAfter reset;
    const struct {
        Verbosity verbosity;
        level_enum ordinary;
        level_enum expression;
    } cases[] = {
        {Verbosity::Quiet, spdlog::level::off, spdlog::level::off},
        {Verbosity::Info, spdlog::level::info, spdlog::level::warn},
        {Verbosity::Flow, spdlog::level::debug, spdlog::level::info},
        {Verbosity::Detail, spdlog::level::debug, spdlog::level::debug},
        {Verbosity::Trace, spdlog::level::trace, spdlog::level::trace},
    };
    getLogger("kovra.test.existing");
    for (const auto& c : cases) {
        setVerbosity(c.verbosity);
        EXPECT_EQ(getVerbosity(), c.verbosity);
        // Loggers made before the change are re-levelled, new ones take the level.
        EXPECT_EQ(getLogger("kovra.test.existing")->level(), c.ordinary);
        EXPECT_EQ(getLogger("kovra")->level(), c.ordinary);
        EXPECT_EQ(getLogger("kovra.expression_parser")->level(), c.expression);
        EXPECT_EQ(getLogger("kovra.expression_evaluator")->level(), c.expression);
        EXPECT_EQ(getLogger("kovra.expression_parser.extra")->level(), c.ordinary);
    }
}

TEST(Logging, IntegerOverloadIgnoresOutOfRange) {
    QuietAfter reset;
    setVerbosity(2);
    EXPECT_EQ(getVerbosity(), Verbosity::Flow);
    setVerbosity(5);
    setVerbosity(-1);
    EXPECT_EQ(getVerbosity(), Verbosity::Flow);
    EXPECT_EQ(getLogger("kovra")->level(), spdlog::level::debug);

    // A value cast past the enumeration is stored and switches everything off.
    setVerbosity(static_cast<Verbosity>(7));
    EXPECT_EQ(static_cast<int>(getVerbosity()), 7);
    EXPECT_EQ(getLogger("kovra")->level(), spdlog::level::off);
}

TEST(Logging, PatternIsFixedAtCreation) {
    {
        LogCapture capture;
        setVerbosity(Verbosity::Flow);
        auto logger = getLogger("kovra.test.flow_pattern");
        logger->debug("first {}", 1);
        setVerbosity(Verbosity::Quiet);
        logger->debug("hidden");
        setVerbosity(Verbosity::Trace);
        logger->trace("second");
        EXPECT_EQ(capture.take(), "debug: first 1\ntrace: second\n");
    }
    {
        LogCapture capture;
        setVerbosity(Verbosity::Trace);
        getLogger("kovra.test.trace_pattern")->info("named");
        EXPECT_EQ(capture.take(), "kovra.test.trace_pattern:info: named\n");
    }
    {
        LogCapture capture;
        auto logger = getLogger("kovra.test.quiet_pattern");  // made while Quiet
        setVerbosity(Verbosity::Trace);
        logger->warn("bare");
        EXPECT_EQ(capture.take(), "bare\n");
    }
    {
        LogCapture capture;
        setVerbosity(Verbosity::Info);
        getLogger("kovra.expression_parser")->info("too quiet");
        getLogger("kovra.test.info")->info("shown");
        EXPECT_EQ(capture.take(), "shown\n");
    }
}

TEST(Logging, SameLoggerForEveryRequest) {
    EXPECT_EQ(getLogger("kovra.test.same").get(), getLogger("kovra.test.same").get());
}

// The core carries its own copy of the logging library, hidden inside it: a
// logger made through the core is invisible to another copy in the process,
// and a name taken in that other copy does not collide with the core's.
TEST(Logging, CoreRegistryIsItsOwn) {
    getLogger("kovra.test.isolated");
    EXPECT_FALSE(secondCopySeesLogger("kovra.test.isolated"));

    void* other = secondCopyCreatesLogger("kovra.test.taken_elsewhere");
    EXPECT_TRUE(secondCopySeesLogger("kovra.test.taken_elsewhere"));
    auto mine = getLogger("kovra.test.taken_elsewhere");
    ASSERT_TRUE(mine);
    EXPECT_NE(static_cast<void*>(mine.get()), other);
}

// A call still running on another thread while the process exits (a daemon
// thread of a Python program) goes on logging while the exit handlers run,
// through a logger it holds and through loggers it asks for: neither may meet
// a logger freed with the logging library's registry.
TEST(LoggingMendedFaults, LoggersOutliveTheRegistryAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the registry is made, so run after it is
            // destroyed: the thread logs on meanwhile.
            std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
            spdlog::logger& held = *getLogger("kovra.test.exit_held");
            std::atomic<bool> started{false};
            std::thread([&held, &started] {
                for (int round = 0;; ++round) {
                    held.warn("held {}", round);
                    getLogger("kovra.test.exit_asked")->warn("asked {}", round);
                    getLogger("kovra.test.exit_new_" + std::to_string(round % 50))->warn("new");
                    setVerbosity(Verbosity::Quiet);
                    started = true;
                }
            }).detach();
            while (!started) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
