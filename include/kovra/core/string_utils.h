#pragma once

#include <map>
#include <string>
#include <vector>

#include <kovra/core/export.h>

namespace kovra::core {

// Pieces between delimiters, as a line reader gives them: the empty text gives
// none and a trailing delimiter adds no empty last piece.
KOVRA_API std::vector<std::string> splitString(const std::string& text, char delimiter);
KOVRA_API std::string joinStrings(const std::vector<std::string>& parts, const std::string& separator);

// Byte-wise, ASCII letters only.
KOVRA_API std::string toLower(const std::string& text);
KOVRA_API std::string toUpper(const std::string& text);
// Upper-cases the first byte after the start, white space, '_' and '-'.
KOVRA_API std::string toTitle(const std::string& text);

// Whole-text, ASCII-case-insensitive wildcard match with '*' and '?'.
KOVRA_API bool globMatch(const std::string& pattern, const std::string& text);

// Replaces ${NAME} references by environment values (empty when unset),
// references inside substituted values included.
KOVRA_API std::string expandEnvironmentVariables(const std::string& text);

// Replaces "{key}" by its value for each key in ascending order.
KOVRA_API std::string formatWithVars(const std::string& text,
                                     const std::map<std::string, std::string>& vars);

}  // namespace kovra::core
