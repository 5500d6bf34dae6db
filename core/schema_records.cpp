#include <kovra/core/schema_records.h>

#include <utility>

namespace kovra {
namespace {

using SegmentPtr = std::shared_ptr<KovraSegment>;

// Empties the segment's lists of children. A child that the segment alone
// keeps alive goes to `pending`, to be released by the caller's loop; the
// others only lose a reference, one at a time, so that a child listed twice
// is the segment's alone by its last entry.
void takeChildren(KovraSegment& segment, std::vector<SegmentPtr>& pending) {
    auto take = [&](std::vector<SegmentPtr>& list) {
        for (auto& child : list) {
            if (child && child.use_count() == 1)
                pending.push_back(std::move(child));
            else
                child.reset();
        }
        list.clear();
    };
    for (auto& entry : segment.branches) take(entry.second);
    take(segment.partitions);
}

}  // namespace

KovraSegment::~KovraSegment() {
    std::vector<SegmentPtr> pending;
    takeChildren(*this, pending);
    while (!pending.empty()) {
        SegmentPtr next = std::move(pending.back());
        pending.pop_back();
        // Emptied first, `next` then goes without releasing anything deeper.
        takeChildren(*next, pending);
    }
}

}  // namespace kovra
