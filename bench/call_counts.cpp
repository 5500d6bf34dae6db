// Warm calls to count under callgrind: one resolver, warmed on every path in
// both directions, then CALLS calls in one direction, cycling over the paths
// (or the contexts they gave). The instructions of one warm call are the
// difference between two counts, at 2,200 and at 200 calls, divided by 2,000
// (scripts/bench.sh --instructions), which leaves out loading and warming.
//
//   kovra_call_counts contextFromPath|pathFromContext CALLS [resolved | SCHEMAS]
//
// Without a third argument: the example program's sample paths, on the
// schemas of KOVRA_SCHEMA_PATH (examples/schemas), the contexts written back
// with the endpoint each path ended on; `resolved` reads only the paths that
// resolve (the errors and the partial answer left out). With SCHEMAS: the
// benchmark's production tree written as that many schemas, each with its own
// root and every one built, and distinct paths below the first root. Exits
// non-zero when the paths do not resolve and write back as they should.
#include <cstdlib>
#include <cstring>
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

// The paths of examples/example.cpp, errors and a partial answer among them.
const std::vector<std::string> kExamplePaths = {
    "/mnt/prod/demo",
    "/mnt/prod/demo/shots/sq010/sh0040",
    "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
    "/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
    "/mnt/prod/demo/SQ020_SH0100",
    "/mnt/prod/demo/SQ020_SH0100/comp/notes.txt",
    "/mnt/prod/demo/props",
    "/srv/elsewhere/file.txt",
};
constexpr std::size_t kExampleSuccesses = 5;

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
    const bool read = argc > 2 && std::strcmp(argv[1], "contextFromPath") == 0;
    if (argc < 3 || (!read && std::strcmp(argv[1], "pathFromContext") != 0)) {
        std::cerr << "usage: kovra_call_counts contextFromPath|pathFromContext CALLS [SCHEMAS]\n";
        return 2;
    }
    const std::size_t calls = std::strtoul(argv[2], nullptr, 10);
    const bool only_resolved = argc > 3 && std::strcmp(argv[3], "resolved") == 0;
    const std::size_t schemas = argc > 3 && !only_resolved ? std::strtoul(argv[3], nullptr, 10) : 0;

    std::unique_ptr<kovra_bench::SchemaSet> set;
    std::vector<std::string> paths = kExamplePaths;
    if (schemas > 0) {
        set = std::make_unique<kovra_bench::SchemaSet>(schemas, false);
        ::setenv("KOVRA_SCHEMA_PATH", set->searchPath().c_str(), 1);
        paths = kovra_bench::productionPaths(100, set->roots().front());
    } else if (!std::getenv("KOVRA_SCHEMA_PATH")) {
        std::cerr << "Set KOVRA_SCHEMA_PATH to the schema folder, for example examples/schemas\n";
        return 2;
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
    const std::size_t successes = set ? paths.size() : kExampleSuccesses;
    if (written.size() != successes) {
        std::cerr << written.size() << " of " << paths.size() << " paths resolve, not " << successes << "\n";
        return 1;
    }
    if (only_resolved) {
        paths.clear();
        for (const auto& entry : written) paths.push_back(entry.path);
    }
    for (const auto& entry : written) {
        const auto path = resolver.pathFromContext(entry.context, entry.endpoint, std::nullopt);
        if (path.resolved_path != entry.path) {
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
