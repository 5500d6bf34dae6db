#pragma once

// The built-in filesystem segmenter's cut of a path, into a list that the
// caller keeps from path to path. Private to the core.

#include <string>
#include <vector>

#include <kovra/core/export.h>

namespace kovra::segmenters {

struct FilesystemCut {
    // FilesystemSegmenter::matchesRoot(root_path, path).
    bool under_root = false;
    // Whether joinSegments(root_path, parts) gives the path back byte for
    // byte (a root in slash form that begins the path as written, single '/'
    // between non-empty components, none at the end), so that a caller may
    // take the path for that join.
    bool joins_back = false;
};

// FilesystemSegmenter::splitPath(root_path, path) written into `parts`,
// whose texts keep their storage; the root test comes with it.
KOVRA_API FilesystemCut splitFilesystemPath(const std::string& root_path, const std::string& path,
                                            std::vector<std::string>& parts);

}  // namespace kovra::segmenters
