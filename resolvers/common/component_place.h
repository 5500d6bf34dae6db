#pragma once

// Where one component of a path goes: below the path so far as a folder, or,
// in a URI, as its query. A folder never holds '/' or '\' and is never "." or
// ".."; a URI's query may hold both separators. Writing and reading place a
// component alike, so that a component one refuses the other refuses too.

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include <kovra/core/interfaces.h>
#include <kovra/core/schema_records.h>
#include <kovra/segmenters/filesystem_segmenter.h>
#include <kovra/segmenters/uri_segmenter.h>

#include "../snapshot/snapshot.h"

namespace kovra::resolvers {

// The segmenter as the built-in URI segmenter, or null for any other (a class
// derived from it joins by its own rules). Called for every component
// written: the filesystem segmenter, the common one, is told apart first, by
// the address of its type.
inline const segmenters::URISegmenter* uriSegmenter(const ISegmenter* segmenter) {
    if (!segmenter) return nullptr;
    const std::type_info& type = typeid(*segmenter);
    if (type == typeid(segmenters::FilesystemSegmenter) || type != typeid(segmenters::URISegmenter)) return nullptr;
    return static_cast<const segmenters::URISegmenter*>(segmenter);
}

// Whether the component of `segment`, joined onto `current_path` by `uri`,
// is the URI's query: it begins with '?', holds no line break, follows the
// authority, and the segment has no segments below it (a query ends the URI,
// so a segment with levels below it reads and writes folders).
bool isUriQuery(const segmenters::URISegmenter* uri, const CompiledSegment& segment,
                const std::string& current_path, const std::string& component);

// A folder that would make the path point elsewhere than below the path
// written so far: one that holds a separator or is "." or "..". An empty one
// too: joins drop it, so every level below it would move up one place.
inline bool leavesItsPlace(const std::string& component) {
    if (component.empty()) return true;
    if (std::memchr(component.data(), '/', component.size()) ||
        std::memchr(component.data(), '\\', component.size()))
        return true;
    return component.size() <= 2 && (component == "." || component == "..");
}

// `current_path` with the component joined by the segmenter: as the URI's
// query when `query`, else as a folder. `single` is a one-element list the
// caller keeps for its joins.
std::string joinComponent(const ISegmenter& segmenter, const segmenters::URISegmenter* uri, bool query,
                          const std::string& current_path, const std::string& component,
                          std::vector<std::string>& single);

// joinComponent's path written into `joined` (not `current_path`), which
// keeps its storage where the segmenter joins into a text it is given.
void joinComponentInto(const ISegmenter& segmenter, const segmenters::URISegmenter* uri, bool query,
                       const std::string& current_path, const std::string& component,
                       std::vector<std::string>& single, std::string& joined);

}  // namespace kovra::resolvers
