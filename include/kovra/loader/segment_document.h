#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include <kovra/core/enums.h>
#include <kovra/core/export.h>
#include <kovra/core/schema_records.h>
#include <kovra/core/types.h>

// Segment documents: the "paths" tree of a schema read into KovraSegment nodes,
// with templates applied. Object members are read in jsoncpp's order
// (ascending bytes of the names), arrays in array order. A wrongly typed value
// that is converted directly raises Json::LogicError, and so does a dotted
// context key of more than 1000 parts; a template that nests itself without
// end raises std::runtime_error naming the template.
namespace kovra::core {

// One segment per member of the paths object; empty when paths is not an object.
KOVRA_API std::vector<std::shared_ptr<KovraSegment>> parseRootSegments(
    const Json::Value& paths, const TemplateTable& templates);

// A new segment named name from doc (an object, or null for defaults only),
// its templates applied and its children read recursively. doc is not changed.
KOVRA_API std::shared_ptr<KovraSegment> parseSegmentFromJson(const std::string& name,
                                                             const Json::Value& doc,
                                                             const TemplateTable& templates);

// The bits of a "flags" array of words; 0 when flags is not an array.
KOVRA_API SegmentFlags parseSegmentFlags(const Json::Value& flags);

// The targets of a "targets" object; empty when it is not an object.
KOVRA_API std::map<std::string, Target> parseTargets(const Json::Value& targets);

}  // namespace kovra::core
