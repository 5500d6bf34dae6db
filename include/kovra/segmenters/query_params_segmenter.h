#pragma once

#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::segmenters {

// Query strings ?a=1&b=2: one component per parameter, neither decoded nor
// split at '='. The root is never read. Stateless.
class KOVRA_API QueryParamsSegmenter : public ISegmenter {
public:
    QueryParamsSegmenter() = default;
    ~QueryParamsSegmenter() override = default;

    std::string pathPattern() const override;
    std::vector<std::string> splitPath(const std::string& root_path,
                                       const std::string& path) const override;
    std::string joinSegments(const std::string& root_path,
                             const std::vector<std::string>& segments) const override;
    bool matchesRoot(const std::string& root_path, const std::string& path) const override;
};

}  // namespace kovra::segmenters
