#pragma once

// Internal to the loader: the one rule by which both the metadata pass and
// the schema build follow "extends", so that the two always agree.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kovra::core {

struct InheritanceChain {
    // The schema itself, then its ancestors, nearest first.
    std::vector<std::string> uids;
    // A parent named along the way that is not known; the chain ends before it.
    std::optional<std::string> missing_parent;
    // The link (child, parent) that would come back to a uid already in the
    // chain; it is not followed.
    std::optional<std::pair<std::string, std::string>> broken_link;
    // The schema names itself as its parent: a link that adds nothing and is
    // kept as written (not a broken cycle).
    bool extends_itself = false;
};

// parentOf(uid) gives nothing for an unknown uid, the empty text for a schema
// without parent, and the parent uid otherwise.
InheritanceChain inheritanceChain(
    const std::string& uid,
    const std::function<std::optional<std::string>(const std::string&)>& parentOf);

}  // namespace kovra::core
