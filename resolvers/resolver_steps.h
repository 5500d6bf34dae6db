#pragma once

// Variants of the resolver's steps for callers inside the resolver that own
// the context they pass: they spare the copies the public steps must make.

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <kovra/resolvers/generic_resolver_impl.h>

#include "level_path.h"
#include "match_groups.h"
#include "segment_assignments.h"
#include "undo_log.h"

namespace kovra::resolvers::detail {

// resolvePathRecursive for a caller that drops `context` after the walk: a
// result takes the walk's context instead of a copy of it.
KovraContextResolve resolvePathTakingContext(
    GenericResolver::Impl& impl, const std::vector<std::string>& parts, std::size_t index,
    const std::vector<std::shared_ptr<KovraSegment>>& segments, const std::string& current_path,
    AnyMap& context, const std::shared_ptr<KovraSchema>& schema, const std::string& endpoint_name,
    const std::string& endpoint_path, bool used_deprecated);

// resolveSegmentParse lending `context` to the parse rules instead of copying
// it into their functor context. The message of a match or of a pattern
// mismatch is left empty (the walk does not read it). The values of a matching segment may go
// into `context` itself rather than into the result, when merging them gives
// the same map; `undo` records them while the walk tries a branch.
SegmentResolve resolveSegmentParseLending(GenericResolver::Impl& impl, const KovraSegment& segment,
                                          const std::string& component,
                                          const LevelPath& current_path, AnyMap& context,
                                          const std::shared_ptr<KovraSchema>& schema, UndoLog& undo);

// evaluateParseExpressions; with `lendable` (which must be `context`) the map
// is lent to the functor context: moved in, the entries the rules add taken
// out again and moved back when the rules are done, also when one throws.
ParseResult evaluateParseRules(GenericResolver::Impl& impl, const KovraSegment& segment,
                               const std::string& component, const LevelPath& current_path,
                               const AnyMap& context, AnyMap* lendable,
                               const std::shared_ptr<KovraSchema>& schema, const MatchGroups* match);

// evaluateParseRules for the segment matcher, lending `context`: the outputs
// of the rule that succeeds go into `sink`, in output-name order, as the
// result's map would hold them. True when a rule succeeded.
bool evaluateParseRulesInto(GenericResolver::Impl& impl, const KovraSegment& segment,
                            const std::string& component, const LevelPath& current_path,
                            AnyMap& context, const std::shared_ptr<KovraSchema>& schema,
                            const MatchGroups* match, Assignments& sink);

// How many rule evaluations (each may run functors) have begun on this
// thread: steps that cache what only foreign code could change compare it.
std::uint64_t ruleEvaluations();

}  // namespace kovra::resolvers::detail
