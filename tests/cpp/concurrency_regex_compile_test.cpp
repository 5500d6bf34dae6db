// Patterns compiled on several threads at once, each holding characters that
// no pattern of the process held before.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <kovra/regex/bounded_regex.h>

#include "watchdog.h"

using namespace kovra;

// libstdc++ narrows each character of a pattern through a table of its
// locale's ctype facet that it fills an entry at a time, at the entry's first
// use and without a lock: two threads that compiled patterns with a
// character new to the process wrote its entry at once (a data race that
// ThreadSanitizer reports).
TEST(ConcurrencyRegexCompileMendedFaults, PatternsWithCharactersNewToTheProcessCompileAtOnce) {
    // Every byte from 0x80 up, as a literal, and the letters in a class: no
    // pattern compiled before the test holds most of them.
    std::string pattern;
    for (int c = 0x80; c < 0x100; ++c) pattern += static_cast<char>(c);
    pattern += "[A-Za-z]#%&~";
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    std::atomic<int> matched{0};
    {
        Watchdog watchdog;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                const core::BoundedRegex compiled(pattern);
                if (compiled.match(pattern.substr(0, 0x80) + "Q#%&~") == core::RegexOutcome::Match) ++matched;
            });
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(matched.load(), kThreads);
}
