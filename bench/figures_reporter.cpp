#include "figures_reporter.h"

namespace kovra_bench {

void FiguresReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // A workload repeated gives its median; one run alone, its only
        // measurement (the median comes after the runs, so it wins).
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !median) continue;
        // Keyed by the registered name, without the iteration and timing
        // suffixes Google Benchmark adds; runs on several threads get theirs.
        std::string name = run.run_name.function_name;
        if (run.threads > 1) name += "/threads:" + std::to_string(run.threads);
        if (median)
            nanos_[name] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        else if (run.iterations > 0)
            nanos_[name] = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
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
