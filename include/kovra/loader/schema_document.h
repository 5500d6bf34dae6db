#pragma once

#include <string>

#include <json/value.h>

#include <kovra/core/export.h>
#include <kovra/core/records.h>
#include <kovra/core/schema_records.h>
#include <kovra/core/types.h>

// The metadata and the configuration of a schema document. Both readers leave
// the document unchanged and log nothing; a member of the wrong type where a
// value is converted directly raises Json::LogicError.
namespace kovra::core {

// The metadata of doc (an object) read from the file path. The endpoint table
// is not read here: it comes from the built segment tree.
KOVRA_API KovraSchemaInfo parseSchemaInfo(const Json::Value& doc, const std::string& path);

// The configuration from the value of a document's "config" member; defaults
// when that value is not an object.
KOVRA_API KovraConfig parseConfig(const Json::Value& config);

// One JSON object as an AnyMap: strings, 32-bit integral numbers as int,
// booleans, other numbers as double, objects nested, arrays as their string
// elements; null members are left out. Not an object: an empty map.
KOVRA_API AnyMap jsonObjectToAnyMap(const Json::Value& value);

}  // namespace kovra::core
