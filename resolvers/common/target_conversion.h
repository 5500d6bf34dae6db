#pragma once

// convertTargetValue (<kovra/resolvers/resolver_utils.h>) for values the
// caller gives up: a value that is kept moves into the result, and a text is
// wrapped only when it is kept.

#include <any>
#include <string>
#include <tuple>

namespace kovra::core {
using Conversion = std::tuple<bool, std::any, std::string>;
}

namespace kovra::resolvers {

// Whether a target of this type keeps its text as it is (every type but
// "int", "float" and "bool").
bool keepsTargetText(const std::string& type);

core::Conversion convertTargetAny(std::any&& value, const std::string& type,
                                  const std::string& target_name, const std::string& where);
core::Conversion convertTargetText(std::string&& text, const std::string& type,
                                   const std::string& target_name, const std::string& where);

}  // namespace kovra::resolvers
