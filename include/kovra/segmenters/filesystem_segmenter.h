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

    // matchesRoot for one root, prepared once for the many paths that schema
    // matching tries it on: a root without wildcards is compared as a text
    // lowered once, from its end, after a look at the path's character just
    // past it.
    class KOVRA_API PreparedRoot {
    public:
        explicit PreparedRoot(const std::string& root_path);
        // matchesRoot(root_path, path).
        bool covers(const std::string& path) const;

    private:
        std::string root_;
        std::string lowered_;  // the root without trailing separators, lowered in slash form
        bool literal_ = true;  // no wildcard in it
    };
};

}  // namespace kovra::segmenters
