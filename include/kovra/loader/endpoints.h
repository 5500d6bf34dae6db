#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/schema_records.h>

namespace kovra::core {

// Endpoint name to the dotted paths of the segments that declare it, in
// depth-first pre-order (default children, then switch cases in key order,
// then partitions). prefix is the path of the segment that holds the list,
// empty for the roots. Switch-case endpoints are not collected.
KOVRA_API std::map<std::string, std::vector<std::string>> extractEndpoints(
    const std::vector<std::shared_ptr<KovraSegment>>& segments, const std::string& prefix);

}  // namespace kovra::core
