#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kovra_bench {

// Prints the runs as the console reporter does and keeps, per benchmark name,
// the real time of one iteration in nanoseconds and the items per second: the
// median of the repetitions when the workload is repeated.
class FiguresReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // Nanoseconds per iteration of the named benchmark (the name as
    // registered, with "/threads:N" for runs on N > 1 threads), or a negative
    // value when it did not run.
    double nanosPerIteration(const std::string& name) const;
    double itemsPerSecond(const std::string& name) const;

private:
    std::map<std::string, double> nanos_;
    std::map<std::string, double> items_per_second_;
};

}  // namespace kovra_bench
