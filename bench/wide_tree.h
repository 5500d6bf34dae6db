#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kovra_bench {

// A studio's whole configuration as one wide tree: a project folder, then
// shots (sequence / shot) and assets (type / asset), steps, the applications
// of each step, the work, snapshot, publish and render areas of each
// application and, in each area, file leaves, every leaf an endpoint of its
// own. Most siblings at every level cannot reach a given endpoint.
std::string wideSchemaText(const std::string& uid, const std::string& root);

// The endpoint names of the wide tree, in the order its paths cycle through.
std::vector<std::string> wideEndpoints();

// A path of the wide tree and the one endpoint it resolves to.
struct WidePath {
    std::string path;
    std::string endpoint;
};

// `count` distinct paths below `root` (at least one per endpoint), spread
// evenly over the endpoints. The same seed gives the same paths.
std::vector<WidePath> widePaths(std::size_t count, const std::string& root);

}  // namespace kovra_bench
