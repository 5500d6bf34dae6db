#pragma once

#include <json/value.h>

#include <kovra/core/export.h>
#include <kovra/core/schema_records.h>

// Parse and format rules of a segment document. Each rule is an AnyMap with
// "expressions" (std::vector<std::string>, when the document gives any),
// "targets" (parse rules: key to a variable name or to {"group", "type",
// "is_array"}), "when" (format conditions: {"keys", "exists"}, else empty) and
// "parsed" (always present and empty here; schema building stores the parsed
// expression graph there). A context key of more than 1000 dotted parts, as a
// target, a condition key, or an output or reference of an expression, raises
// Json::LogicError.
namespace kovra::core {

// Appends the rules of a "parse" value (object or array) to segment.parse. The
// object form may add segment targets when the segment has no segment-level
// targets, and its "target" key always sets one.
KOVRA_API void readParseRules(const Json::Value& parse, KovraSegment& segment,
                              bool has_segment_targets);

// Appends the rules of a "format" value (string, object or array) to segment.format.
KOVRA_API void readFormatRules(const Json::Value& format, KovraSegment& segment);

// When the segment has no format rule: "{key}" of the first target (in key
// order) whose variable is "value", else the pattern when it is plain text.
KOVRA_API void addDefaultFormatRule(KovraSegment& segment);

}  // namespace kovra::core
