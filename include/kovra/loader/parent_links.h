#pragma once

#include <memory>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/schema_records.h>

namespace kovra::core {

// Sets the weak parent link of every segment of the list to parent (left as it
// is when parent is empty) and links all descendants, through branches and
// partitions, to the segment that holds them.
KOVRA_API void applyCascadeUpdates(std::vector<std::shared_ptr<KovraSegment>>& segments,
                                   const std::shared_ptr<KovraSegment>& parent);

}  // namespace kovra::core
