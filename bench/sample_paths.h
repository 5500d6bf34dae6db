#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kovra_bench {

// `count` distinct paths of 6 to 8 components below the root of the production
// tree: shot and asset versions and their files. The same seed gives the same
// paths.
std::vector<std::string> productionPaths(std::size_t count, const std::string& root);

// `count` distinct URIs of the URI schema, each ending in a query string.
std::vector<std::string> uriPaths(std::size_t count, const std::string& root);

}  // namespace kovra_bench
