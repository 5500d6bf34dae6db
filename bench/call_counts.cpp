// Warm calls to count under callgrind: one resolver, warmed on every path in
// both directions, then CALLS calls in one direction, cycling over the paths
// (or the contexts they gave). The instructions of one warm call are the
// difference between two counts, at 2,200 and at 200 calls, divided by 2,000
// (scripts/bench.sh --instructions), which leaves out loading and warming.
//
//   kovra_call_counts contextFromPath|pathFromContext CALLS PATHS_FILE [resolved]
//   kovra_call_counts contextFromPath|pathFromContext CALLS --schemas COUNT [spread]
//
// With a file of paths, one a line (scripts/bench.sh gives it the example
// program's paths): the schemas of KOVRA_SCHEMA_PATH (examples/schemas); the
// contexts of the paths that resolve are written back with the endpoint each
// ended on, and `resolved` reads those paths only. With --schemas: the
// benchmark's production tree written as that many schemas, each with its own
// root and every one built, and distinct paths below the first root (with
// `spread`, below each root by turns). Exits
// non-zero when no path resolves or one is not written back as it was.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/resolvers/generic_resolver.h>

#include "sample_paths.h"
#include "schema_set.h"

namespace {

using kovra::resolvers::GenericResolver;

// A context to write back, and the endpoint its path ended on.
struct Written {
    kovra::AnyMap context;
    std::optional<std::vector<std::string>> endpoint;
    std::string path;
};

// Keeps the results alive as far as the optimiser can tell.
volatile std::size_t g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    const bool read = argc > 3 && std::strcmp(argv[1], "contextFromPath") == 0;
    const bool schema_set = argc > 4 && std::strcmp(argv[3], "--schemas") == 0;
    if (argc < 4 || (!read && std::strcmp(argv[1], "pathFromContext") != 0) ||
        (std::strcmp(argv[3], "--schemas") == 0 && !schema_set)) {
        std::cerr << "usage: kovra_call_counts contextFromPath|pathFromContext CALLS PATHS_FILE [resolved]\n"
                     "       kovra_call_counts contextFromPath|pathFromContext CALLS --schemas COUNT [spread]\n";
        return 2;
    }
    const std::size_t calls = std::strtoul(argv[2], nullptr, 10);
    const bool only_resolved = !schema_set && argc > 4 && std::strcmp(argv[4], "resolved") == 0;

    std::unique_ptr<kovra_bench::SchemaSet> set;
    std::vector<std::string> paths;
    // Paths under every root: written back, a context gives the first
    // schema's path, as every schema holds the same tree.
    bool spread = false;
    if (schema_set) {
        set = std::make_unique<kovra_bench::SchemaSet>(std::strtoul(argv[4], nullptr, 10), false);
        ::setenv("KOVRA_SCHEMA_PATH", set->searchPath().c_str(), 1);
        paths = kovra_bench::productionPaths(100, set->roots().front());
        spread = argc > 5 && std::strcmp(argv[5], "spread") == 0;
        if (spread) {
            const auto& roots = set->roots();
            for (std::size_t i = 0; i < paths.size(); ++i)
                paths[i] = roots[i % roots.size()] + paths[i].substr(roots.front().size());
        }
    } else {
        std::ifstream in(argv[3]);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) paths.push_back(line);
        if (paths.empty()) {
            std::cerr << "no paths in " << argv[3] << "\n";
            return 2;
        }
    }

    GenericResolver resolver;
    if (set) {
        // Every schema of the set built, as after a long run.
        for (const auto& root : set->roots())
            resolver.contextFromPath(root + paths.front().substr(set->roots().front().size()), std::nullopt,
                                     std::nullopt);
    }
    std::vector<Written> written;
    for (const auto& path : paths) {
        const auto parsed = resolver.contextFromPath(path, std::nullopt, std::nullopt);
        if (parsed.status != kovra::ResolverStatus::SUCCESS) continue;
        written.push_back({parsed.context, std::vector<std::string>{*parsed.schema_endpoint}, path});
    }
    if (written.empty() || (set && written.size() != paths.size())) {
        std::cerr << written.size() << " of " << paths.size() << " paths resolve\n";
        return 1;
    }
    if (only_resolved) {
        paths.clear();
        for (const auto& entry : written) paths.push_back(entry.path);
    }
    for (const auto& entry : written) {
        const auto path = resolver.pathFromContext(entry.context, entry.endpoint, std::nullopt);
        if (!spread && path.resolved_path != entry.path) {
            std::cerr << "kovra writes " << entry.path << " back as " << path.resolved_path.value_or("(none)") << "\n";
            return 1;
        }
    }

    for (std::size_t n = 0; n < calls; ++n) {
        if (read) {
            g_sink = g_sink + resolver.contextFromPath(paths[n % paths.size()], std::nullopt, std::nullopt).context.size();
        } else {
            const Written& entry = written[n % written.size()];
            g_sink = g_sink + resolver.pathFromContext(entry.context, entry.endpoint, std::nullopt).resolved_path->size();
        }
    }
    return 0;
}
