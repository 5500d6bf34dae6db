/*
 * Maps each endpoint name to the dotted paths of the segments that declare it, walking the segment
 * tree depth-first from the given prefix. Branch lists are visited in key order before partitions,
 * and a null segment is skipped together with everything below it.
 */
#include <kovra/loader/endpoints.h>

namespace kovra::core {
namespace {

using EndpointTable = std::map<std::string, std::vector<std::string>>;

// Appends every segment path of the list below prefix, in pre-order.
void collectEndpoints(const std::vector<std::shared_ptr<KovraSegment>>& segments,
                      const std::string& prefix, EndpointTable& table) {
    for (const auto& segment : segments) {
        if (!segment) continue;
        const std::string path = prefix.empty() ? segment->name : prefix + "." + segment->name;
        // Several segments may share one endpoint, and their paths accumulate in visit order.
        if (!segment->endpoint.empty()) table[segment->endpoint].push_back(path);
        for (const auto& [key, children] : segment->branches) collectEndpoints(children, path, table);
        collectEndpoints(segment->partitions, path, table);
    }
}

}  // namespace

EndpointTable extractEndpoints(const std::vector<std::shared_ptr<KovraSegment>>& segments,
                               const std::string& prefix) {
    EndpointTable table;
    collectEndpoints(segments, prefix, table);
    return table;
}

}  // namespace kovra::core
