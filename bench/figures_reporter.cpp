#include "figures_reporter.h"

namespace kovra_bench {

void FiguresReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
        // Keyed by the registered name, without the iteration and timing
        // suffixes Google Benchmark adds; runs on several threads get theirs.
        std::string name = run.run_name.function_name;
        if (run.threads > 1) name += "/threads:" + std::to_string(run.threads);
        const double seconds = run.real_accumulated_time;
        if (run.iterations > 0) nanos_[name] = seconds * 1e9 / static_cast<double>(run.iterations);
        if (auto items = run.counters.find("items_per_second"); items != run.counters.end())
            items_per_second_[name] = items->second.value;
    }
}

double FiguresReporter::nanosPerIteration(const std::string& name) const {
    auto found = nanos_.find(name);
    return found == nanos_.end() ? -1.0 : found->second;
}

double FiguresReporter::itemsPerSecond(const std::string& name) const {
    auto found = items_per_second_.find(name);
    return found == items_per_second_.end() ? -1.0 : found->second;
}

}  // namespace kovra_bench
