/*
 * Registers Google Benchmark cases that time the BoundedRegex wrapper on a fixed table of
 * patterns, and prints their figures after the run. Each table entry gets two benchmarks, named by
 * compileName and matchName. printPatternCosts looks the results up in the reporter by those same
 * names, so the two must stay in step. One more case times how long a backtracking pattern runs
 * before BoundedRegex reports LimitExceeded. registerPatternCosts must run before the benchmarks,
 * and printPatternCosts after them.
 */
#include "pattern_costs.h"

#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <kovra/regex/bounded_regex.h>

#include "figures_reporter.h"
#include "workloads.h"

namespace kovra_bench {
namespace {

using kovra::core::BoundedRegex;
using kovra::core::RegexSpan;

// One benchmarked pattern: the label names both of its benchmarks, icase picks the flags, and
// search chooses search() over match() for the text.
struct PatternCase {
    const char* label;
    const char* pattern;
    bool icase;
    // A text the pattern meets: a whole match for segment patterns, a search
    // for path and version patterns.
    const char* text;
    bool search;
};

// Patterns as schemas write them (segments match case-insensitively unless
// told otherwise), the patterns of the functors, and the plain names that
// need no engine.
const std::vector<PatternCase>& patternCases() {
    // The table is a function-local static, so the PatternCase references captured by the
    // registered lambdas stay valid for the whole run.
    static const std::vector<PatternCase> cases = {
        {"plain", "main", true, "MAIN", false},
        {"class", "[a-z]+", true, "demo", false},
        {"shot", "sh(\\d{3})", true, "sh010", false},
        {"versioned_leaf", "(sh\\d{3})_v(\\d{3})\\.(\\d{4})\\.exr", true, "sh010_v002.1001.exr", false},
        {"optional_group", "([a-z]+)_v(\\d+)(?:_(\\w+))?\\.exr", true, "comp_v12_main.exr", false},
        {"options", "(renders|caches|plates|elements)", true, "plates", false},
        {"path_pattern", "(?!.*(tmp|bak)/)/prod/.*\\.exr$", false, "/prod/show/sh010/comp/sh010_v002.exr", true},
        {"version", "v(\\d+)", false, "take_v012.exr", true},
    };
    return cases;
}

// Every case uses the ECMAScript grammar, and icase is added for the segment-style entries; e.g.
// 'plain' needs icase to match MAIN against main.
std::regex::flag_type flagsOf(const PatternCase& c) {
    return c.icase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript;
}

std::string compileName(const PatternCase& c) { return std::string("pattern/compile/") + c.label; }
std::string matchName(const PatternCase& c) { return std::string("pattern/match/") + c.label; }

// A pattern that runs away on its component (nested quantifiers on a text
// it almost matches): what giving up at the bound of one match costs.
constexpr const char* kRunawayPattern = "(a+)+$";
constexpr const char* kGiveUpName = "pattern/give_up/runaway";

}  // namespace

void registerPatternCosts(const RunSize& size) {
    for (const PatternCase& c : patternCases()) {
        auto* compile = benchmark::RegisterBenchmark(compileName(c).c_str(), [&c](benchmark::State& st) {
            const std::string text = c.text;
            std::vector<RegexSpan> spans;
            for (auto _ : st) {
                // The regex is constructed inside the timed loop, so each iteration pays for
                // compilation plus the first answer.
                const BoundedRegex compiled(c.pattern, flagsOf(c));
                auto outcome = c.search ? compiled.search(text, &spans) : compiled.match(text, &spans);
                benchmark::DoNotOptimize(outcome);
            }
        });
        auto* match = benchmark::RegisterBenchmark(matchName(c).c_str(), [&c](benchmark::State& st) {
            // The regex is compiled once before the loop, so only the warm match or search with
            // group spans is timed.
            const BoundedRegex compiled(c.pattern, flagsOf(c));
            const std::string text = c.text;
            std::vector<RegexSpan> spans;
            for (auto _ : st) {
                auto outcome = c.search ? compiled.search(text, &spans) : compiled.match(text, &spans);
                benchmark::DoNotOptimize(outcome);
                benchmark::DoNotOptimize(spans.data());
            }
        });
        // Brief runs fix 20 iterations for a quick pass; full runs repeat five times and report
        // only the aggregates.
        for (auto* bench : {compile, match}) {
            if (size.brief)
                bench->Iterations(20);
            else
                bench->Repetitions(5)->DisplayAggregatesOnly(true);
        }
    }
    auto* give_up = benchmark::RegisterBenchmark(kGiveUpName, [](benchmark::State& st) {
        const BoundedRegex runaway(kRunawayPattern, std::regex::ECMAScript | std::regex::icase);
        // Forty 'a' then '!': the $ anchor fails at the end, so (a+)+ backtracks through the
        // splits of the run until the bound stops it.
        const std::string text = std::string(40, 'a') + "!";
        for (auto _ : st) {
            auto outcome = runaway.match(text);
            // Any outcome other than LimitExceeded marks the case as failed instead of reporting
            // its time.
            if (outcome != kovra::core::RegexOutcome::LimitExceeded) st.SkipWithError("the runaway pattern answered");
            benchmark::DoNotOptimize(outcome);
        }
    });
    give_up->Unit(benchmark::kMillisecond);
    if (size.brief)
        give_up->Iterations(1);
    else
        give_up->Iterations(3)->Repetitions(3)->DisplayAggregatesOnly(true);
}

void printPatternCosts(const FiguresReporter& figures, std::ostream& out) {
    out << "patterns: compile to first answer (us), warm answer with groups (ns)\n";
    for (const PatternCase& c : patternCases()) {
        char line[200];
        // Compile time is divided by 1e3 to print microseconds, and the warm call stays in
        // nanoseconds; e.g. 2500 ns prints as compile = 2.50 us.
        std::snprintf(line, sizeof line, "  %-16s %-40s compile = %7.2f us, %s = %7.1f ns\n", c.label, c.pattern,
                      figures.nanosPerIteration(compileName(c)) / 1e3, c.search ? "search" : "match ",
                      figures.nanosPerIteration(matchName(c)));
        out << line;
    }
    char line[200];
    // Dividing by 1e6 and printing with %.0f gives whole milliseconds; e.g. 3.4e6 ns prints as 3
    // ms.
    std::snprintf(line, sizeof line, "  %-16s %-40s gives up after %.0f ms (a whole match of forty 'a' and '!')\n",
                  "runaway", kRunawayPattern, figures.nanosPerIteration(kGiveUpName) / 1e6);
    out << line;
}

}  // namespace kovra_bench
