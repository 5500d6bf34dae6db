#pragma once

#include <any>
#include <map>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/types.h>

namespace kovra::core {

// Dotted key paths ("a.b.c") into nested AnyMaps. Only the reader without a
// default throws: std::out_of_range with "Key not found: " or
// "Key path is not nested: " followed by the whole path.
KOVRA_API std::any getNestedValue(const AnyMap& data, const std::string& path);
KOVRA_API std::any getNestedValue(const AnyMap& data, const std::string& path,
                                  const std::any& default_value);
KOVRA_API void setNestedValue(AnyMap& data, const std::string& path, const std::any& value);
// setNestedValue moving the value in.
KOVRA_API void moveNestedValue(AnyMap& data, const std::string& path, std::any&& value);
// The flag has no effect; callers pass false.
KOVRA_API void appendNestedValue(AnyMap& data, const std::string& path, const std::any& value,
                                 bool flag);
KOVRA_API void deepMerge(AnyMap& target, const AnyMap& source);
KOVRA_API std::vector<std::string> ensureList(const std::any& value);
// The texts and integers of `data` (integers in decimal) by dotted key below
// `prefix`, written into `out`; nested maps are walked, other values skipped.
KOVRA_API void flattenNestedTexts(const AnyMap& data, const std::string& prefix,
                                  std::map<std::string, std::string>& out);

}  // namespace kovra::core
