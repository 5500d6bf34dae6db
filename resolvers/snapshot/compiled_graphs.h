#pragma once

// Rule expressions parsed once per registry, functor table, alias table and
// expression list, and shared by every snapshot that holds the rule; freed
// with the last of them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kovra/core/records.h>
#include <kovra/core/registry.h>

namespace kovra::resolvers {

// A key that no two different (expressions, aliases) pairs share, whatever
// characters their texts hold.
std::string graphCacheKey(const std::vector<std::string>& expressions,
                          const std::map<std::string, std::string>& aliases);

// The graph of the expressions, parsed with the registry as its functors
// stood at `functor_version` (Registry::functorVersion, read before the
// call). What the parser raises leaves as it came. Safe to call from several
// threads at once.
std::shared_ptr<const KovraExpressionGraph> sharedGraph(core::Registry& registry, std::uint64_t functor_version,
                                                        const std::vector<std::string>& expressions,
                                                        const std::map<std::string, std::string>& aliases);

}  // namespace kovra::resolvers
