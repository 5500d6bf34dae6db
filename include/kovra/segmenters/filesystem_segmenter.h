#pragma once

#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::segmenters {

// Local filesystem paths in Unix form (/mnt/show) and Windows form
// (C:\show or C:/show). Stateless.
class KOVRA_API FilesystemSegmenter : public ISegmenter {
public:
    FilesystemSegmenter() = default;
    ~FilesystemSegmenter() override = default;

    std::string pathPattern() const override;
    std::vector<std::string> splitPath(const std::string& root_path,
                                       const std::string& path) const override;
    std::string joinSegments(const std::string& root_path,
                             const std::vector<std::string>& segments) const override;
    bool matchesRoot(const std::string& root_path, const std::string& path) const override;

    // joinSegments(root_path, {segment}) written into `out` (which must not
    // be root_path), keeping its capacity: the walk joins one component per
    // level into buffers it reuses from path to path.
    void joinSegmentInto(const std::string& root_path, const std::string& segment, std::string& out) const;
};

}  // namespace kovra::segmenters
