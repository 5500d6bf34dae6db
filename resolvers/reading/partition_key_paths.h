#pragma once

// Key paths that a partition makes from the item it reads, such as
// "options.{group[1]}".

#include <string>

namespace kovra::resolvers {

// Whether the key path is empty or has an empty part (a leading or trailing
// '.', or two in a row). Such a path names no entry of its own: an item "=x"
// under "options.{group[1]}" gives "options.", which setNestedValue takes for
// "options" and would replace the whole map with "x". Its value is not set.
inline bool hasEmptyKeyPart(const std::string& key_path) {
    if (key_path.empty() || key_path.front() == '.' || key_path.back() == '.') return true;
    return key_path.find("..") != std::string::npos;
}

}  // namespace kovra::resolvers
