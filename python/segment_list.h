#pragma once

// Lists of segments taken from Python: the binding library reads None as an
// empty handle, which the tree must never hold.

#include <memory>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include <kovra/core/schema_records.h>

namespace kovra::python {

using SegmentList = std::vector<std::shared_ptr<KovraSegment>>;

inline void requireSegments(const SegmentList& segments, const char* attribute) {
    for (const auto& segment : segments) {
        if (!segment) {
            throw pybind11::type_error(std::string(attribute) +
                                       ": every item must be a KovraSegment, not None");
        }
    }
}

}  // namespace kovra::python
