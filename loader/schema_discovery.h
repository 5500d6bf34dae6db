#pragma once

#include <optional>
#include <string>
#include <vector>

#include <kovra/core/export.h>

namespace kovra::core {

// The entries of KOVRA_SCHEMA_PATH, split at ';' (not ':', on every platform),
// empty entries included; nothing when the variable is not set.
KOVRA_API std::optional<std::vector<std::string>> schemaSearchPath();

// Whether a file name ends in the extension ".kovra", byte for byte: a name
// that is only ".kovra" has no extension, and "x.KOVRA" is no schema file.
KOVRA_API bool hasSchemaExtension(const std::string& file_name);

}  // namespace kovra::core
