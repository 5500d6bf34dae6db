#pragma once

#include <any>
#include <string>
#include <tuple>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/schema_records.h>
#include <kovra/core/types.h>

namespace kovra::core {

// Turns the text of a target into the target's declared type: "int", "float"
// and "bool" convert, every other type name (also "string") keeps the value.
// The result is (converted, value, message); value is empty and message says
// why when the conversion fails. "where" names the target's place, such as the
// segment name, for the message.
KOVRA_API std::tuple<bool, std::any, std::string> convertTargetValue(const std::any& value,
                                                                     const std::string& type,
                                                                     const std::string& target_name,
                                                                     const std::string& where);

// The dotted key paths of the leaves of a nested map, in key order; nested
// empty maps contribute nothing.
KOVRA_API std::vector<std::string> flattenPlaceholderKeys(const AnyMap& map,
                                                          const std::string& prefix);

// The distinct context key paths a segment names, in first-seen order: its
// format-update keys, its target names, its placeholder leaves, its own name.
KOVRA_API std::vector<std::string> collectSegmentKeyPaths(const KovraSegment& segment);

}  // namespace kovra::core
