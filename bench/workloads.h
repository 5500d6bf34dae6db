#pragma once

#include <cstddef>
#include <iosfwd>

namespace kovra_bench {

class FiguresReporter;

// How much work each workload does: a full run for figures, or a brief run
// that only proves that everything still builds, agrees and runs.
struct RunSize {
    bool brief = false;
    std::size_t paths = 10000;
    std::size_t memory_calls = 1000000;
    // Rounds of warm calls, and edits each timed with the call after it, on
    // the schema of 20,000 segments; edits of one pattern for the memory
    // figure.
    std::size_t warm_rounds = 5;
    std::size_t timed_edits = 25;
    std::size_t edited_patterns = 40000;
    // Edits of one pattern with no call between them, then one call.
    std::size_t repeated_edits = 1000000;
};

// Writes the schema sets, warms the resolvers and checks that kovra and the
// hand-written resolver agree, that threads agree with one thread, and that
// every path of the wide tree resolves to its endpoint and writes back.
// Returns false (after printing the differences) when they do not.
bool prepareWorkloads(const RunSize& size, std::ostream& out);

// Registers every workload with Google Benchmark.
void registerWorkloads(const RunSize& size);

// The ratio lines, the wide tree's figures, the memory figure and the thread
// speed-up.
void printFigures(const RunSize& size, const FiguresReporter& figures, std::ostream& out);

// Removes the schema sets and resolvers.
void releaseWorkloads();

}  // namespace kovra_bench
