#pragma once

#include <regex>
#include <string>

#include <kovra/core/records.h>
#include <kovra/core/schema_records.h>

namespace kovra_bench {

// What a pipeline engineer would write by hand for the one production tree of
// the benchmark: every pattern compiled once up front, the tree walked in code,
// the same records filled that kovra returns. It knows one schema and only the
// paths that resolve completely and the contexts that write them; anything
// else is an error result.
class HandwrittenResolver {
public:
    HandwrittenResolver(std::string uid, std::string root);

    kovra::KovraContextResolve contextFromPath(const std::string& path) const;
    // The path of a context, ending on one of the tree's version or file
    // endpoints: as lean as one writes it by hand, the path concatenated in
    // one pass from the context's values.
    kovra::KovraPathResolve pathFromContext(const kovra::AnyMap& context, const std::string& endpoint) const;

private:
    std::string uid_;
    std::string root_;
    std::regex project_, kind_, sequence_, shot_, task_, version_, shot_file_;
    std::regex asset_type_, asset_, lod_, asset_file_;
};

}  // namespace kovra_bench
