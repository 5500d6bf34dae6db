#pragma once

#include <any>
#include <string>

#include <kovra/core/records.h>
#include <kovra/core/schema_records.h>

namespace kovra_bench {

// Deep equality of context values: texts, numbers, flags, nested maps and lists.
bool sameValue(const std::any& a, const std::any& b);

// A short text of a value, for reports of differences.
std::string describe(const std::any& value);

// The first difference between two path-to-context results, or "" when they
// agree in every field.
std::string firstDifference(const kovra::KovraContextResolve& a, const kovra::KovraContextResolve& b);

// The same for two context-to-path results, their matches included.
std::string firstDifference(const kovra::KovraPathResolve& a, const kovra::KovraPathResolve& b);

}  // namespace kovra_bench
