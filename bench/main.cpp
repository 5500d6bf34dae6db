// The resolution benchmark: kovra against a hand-written resolver of the same
// tree, on schema sets written to a temporary folder.
//
//   kovra_bench [--brief] [Google Benchmark flags]
//
// --brief runs every workload a few times only (for CI): it checks that the
// results agree and that everything runs; its figures are rough.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "edit_figures.h"
#include "figures_reporter.h"
#include "pattern_costs.h"
#include "workloads.h"

int main(int argc, char** argv) {
    kovra_bench::RunSize size;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--brief") == 0) {
            size.brief = true;
            size.paths = 2000;
            size.memory_calls = 20000;
            size.warm_rounds = 1;
            size.timed_edits = 3;
            size.edited_patterns = 2000;
            size.repeated_edits = 20000;
        } else {
            args.push_back(argv[i]);
        }
    }
    // The repetitions of the workloads run interleaved, so that a slow spell
    // of the machine falls on kovra and the baseline alike. Flags given after
    // it still decide.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (!size.brief) args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    if (!kovra_bench::prepareWorkloads(size, std::cerr)) {
        std::cerr << "kovra and the hand-written resolver disagree\n";
        return 1;
    }
    kovra_bench::registerWorkloads(size);
    kovra_bench::registerPatternCosts(size);
    kovra_bench::FiguresReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    kovra_bench::printFigures(size, reporter, std::cout);
    kovra_bench::printPatternCosts(reporter, std::cout);
    const bool edits_agree = kovra_bench::printEditFigures(size, std::cout);
    benchmark::Shutdown();
    kovra_bench::releaseWorkloads();
    return edits_agree ? 0 : 1;
}
