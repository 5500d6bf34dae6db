// The C++ side of the Python benchmark's binding cost: the very calls that
// kovra.GenericResolver makes, timed without the interpreter around them.
//
//   kovra_binding_cost <paths file> <endpoint> [rounds]
//
// Reads the schemas through KOVRA_SCHEMA_PATH, as the script has set it, and
// one path per line. Each round resolves every path, then writes every context
// found back with the given endpoint. Prints the time of a call in the fastest
// round, one line per direction (the caller compares it with the fastest of its
// own rounds: on a busy machine the best round is the one least disturbed):
//   context_from_path_ns <nanoseconds>
//   path_from_context_ns <nanoseconds>
// Exits non-zero when a path does not resolve or is not written back as it was.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <kovra/resolvers/generic_resolver.h>

namespace {

using Clock = std::chrono::steady_clock;
using StringList = std::optional<std::vector<std::string>>;

// Keeps the results alive as far as the optimiser can tell.
std::size_t g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: kovra_binding_cost <paths file> <endpoint> [rounds]\n";
        return 2;
    }
    std::vector<std::string> paths;
    {
        std::ifstream in(argv[1]);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) paths.push_back(line);
    }
    if (paths.empty()) {
        std::cerr << "no paths in " << argv[1] << "\n";
        return 2;
    }
    const StringList endpoint = std::vector<std::string>{argv[2]};
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    kovra::resolvers::GenericResolver resolver;
    std::vector<kovra::KovraContextResolve> parsed;
    parsed.reserve(paths.size());
    for (const auto& path : paths) {
        parsed.push_back(resolver.contextFromPath(path, std::nullopt, std::nullopt));
        if (parsed.back().status != kovra::ResolverStatus::SUCCESS) {
            std::cerr << "kovra does not resolve " << path << "\n";
            return 1;
        }
        const auto written = resolver.pathFromContext(parsed.back().context, endpoint, std::nullopt, false);
        if (written.resolved_path != path) {
            std::cerr << "kovra writes " << path << " back as " << written.resolved_path.value_or("(none)") << "\n";
            return 1;
        }
    }

    const auto perCall = [&](Clock::time_point start) {
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
               static_cast<double>(paths.size());
    };
    std::vector<double> reads, writes;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        for (const auto& path : paths) {
            const auto result = resolver.contextFromPath(path, std::nullopt, std::nullopt);
            g_sink += result.context.size();
        }
        reads.push_back(perCall(start));
        start = Clock::now();
        for (const auto& result : parsed) {
            const auto written = resolver.pathFromContext(result.context, endpoint, std::nullopt, false);
            g_sink += written.resolved_path ? written.resolved_path->size() : 0;
        }
        writes.push_back(perCall(start));
    }
    std::printf("context_from_path_ns %.1f\n", *std::min_element(reads.begin(), reads.end()));
    std::printf("path_from_context_ns %.1f\n", *std::min_element(writes.begin(), writes.end()));
    if (g_sink == 0) {
        std::cerr << "the timed calls gave nothing\n";
        return 1;
    }
    return 0;
}
