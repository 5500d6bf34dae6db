/*
 * Sets each segment's parent pointer, depth-first through branch children and partitions;
 * top-level segments, which are passed a null parent, keep whatever parent they held.
 */
#include <kovra/loader/parent_links.h>

namespace kovra::core {

void applyCascadeUpdates(std::vector<std::shared_ptr<KovraSegment>>& segments,
                         const std::shared_ptr<KovraSegment>& parent) {
    for (auto& segment : segments) {
        if (!segment) continue;
        if (parent) segment->parent = parent;
        for (auto& [key, children] : segment->branches) applyCascadeUpdates(children, segment);
        if (!segment->partitions.empty()) applyCascadeUpdates(segment->partitions, segment);
    }
}

}  // namespace kovra::core
