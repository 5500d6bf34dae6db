/*
 * Joins one path component onto a path, either as a folder or, for the built-in URI segmenter, as
 * the URI's query. isUriQuery admits only a component beginning with '?' at a segment that ends
 * its tree, then asks the URI segmenter. joinComponent returns a new text; joinComponentInto
 * writes into one the caller keeps.
 */
#include "component_place.h"

#include <typeinfo>

namespace kovra::resolvers {

bool isUriQuery(const segmenters::URISegmenter* uri, const CompiledSegment& segment,
                const std::string& current_path, const std::string& component) {
    // Checks that need no segmenter come first; without '?' at the front it is never a query.
    if (!uri || component.empty() || component.front() != '?') return false;
    return segment.endsItsTree() && uri->joinsAsQuery(current_path, component);
}

std::string joinComponent(const ISegmenter& segmenter, const segmenters::URISegmenter* uri, bool query,
                          const std::string& current_path, const std::string& component,
                          std::vector<std::string>& single) {
    std::string joined;
    joinComponentInto(segmenter, uri, query, current_path, component, single, joined);
    return joined;
}

void joinComponentInto(const ISegmenter& segmenter, const segmenters::URISegmenter* uri, bool query,
                       const std::string& current_path, const std::string& component,
                       std::vector<std::string>& single, std::string& joined) {
    // The built-in filesystem segmenter (not a class derived from it) joins
    // one component without a list.
    if (!uri && typeid(segmenter) == typeid(segmenters::FilesystemSegmenter)) {
        // The exact type is checked, so a derived class always joins through joinSegments and its
        // own rules.
        static_cast<const segmenters::FilesystemSegmenter&>(segmenter).joinSegmentInto(current_path, component,
                                                                                       joined);
        return;
    }
    // Resized to one, so a list the caller reuses holds only this component, whatever it held
    // before.
    single.resize(1);
    single.front() = component;
    // A folder that begins with '?' must not end the URI as its query.
    if (uri && !query && !component.empty() && component.front() == '?') {
        // joinFolders keeps the '?' as a folder, where joinSegments could read it as the query.
        joined = uri->joinFolders(current_path, single);
        return;
    }
    joined = segmenter.joinSegments(current_path, single);
}

}  // namespace kovra::resolvers
