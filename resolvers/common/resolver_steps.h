#pragma once

// The resolver's steps on compiled segments: the operations run them on the
// snapshot a call holds, and the public steps of GenericResolver::Impl on
// segments they compile from a caller's (graph_cache.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kovra/regex/bounded_regex.h>
#include <kovra/resolvers/generic_resolver_impl.h>

#include "../snapshot/snapshot.h"
#include "level_path.h"
#include "match_groups.h"
#include "../snapshot/schema_fields.h"
#include "../reading/segment_assignments.h"
#include "../reading/undo_log.h"

namespace kovra::resolvers::detail {

// What the caller of a walk learnt as it cut the path: the schema's
// segmenter as the registry gave it, when ruleEvaluations() was
// `evaluations`, and the text that the built-in filesystem segmenter's join
// of every part under the schema's root gives, when that is known.
struct PathCut {
    ISegmenter* segmenter = nullptr;  // kept alive by the caller for the walk
    std::uint64_t evaluations = 0;
    const std::string* whole_path = nullptr;
};

// resolvePathRecursive on a compiled list. With `takes_context` the caller
// drops `context` after the walk: a result takes the walk's context instead
// of a copy of it.
KovraContextResolve walkPath(GenericResolver::Impl& impl, const std::vector<std::string>& parts, std::size_t index,
                             const CompiledLevel& segments, const std::string& current_path, AnyMap& context,
                             const SchemaFields& schema, const std::string& endpoint_name,
                             const std::string& endpoint_path, bool used_deprecated, bool takes_context,
                             const PathCut* cut = nullptr);

// resolveSegmentParse on a compiled segment. With `lendable` (which must be
// `context`) the context is lent to the parse rules instead of copied into
// their functor context, the message of a match or a mismatch is left empty
// (the walk does not read it), and the values of a matching segment may go
// into `context` itself rather than into the result, when merging them gives
// the same map; `undo` records them while the walk tries a branch.
// `spans`, when given, holds the pattern's match for a moment (else a list
// of the thread does).
SegmentResolve matchSegment(GenericResolver::Impl& impl, const CompiledSegment& segment,
                            const std::string& component, const LevelPath& current_path, const AnyMap& context,
                            AnyMap* lendable, const SchemaFields& schema, UndoLog* undo,
                            std::vector<core::RegexSpan>* spans = nullptr);

// applySegmentTargets on a compiled partition; a match given up on is
// reported with the schema, when known.
bool applyPartition(GenericResolver::Impl& impl, const std::string& item, const CompiledSegment& partition,
                    AnyMap& result, const SchemaFields& schema);

// evaluateParseExpressions on a compiled segment; with `lendable` (which
// must be `context`) the map is lent to the functor context: moved in, the
// entries the rules add taken out again and moved back when the rules are
// done, also when one throws.
ParseResult evaluateParseRules(GenericResolver::Impl& impl, const CompiledSegment& segment,
                               const std::string& component, const LevelPath& current_path,
                               const AnyMap& context, AnyMap* lendable, const SchemaFields& schema,
                               const MatchGroups* match);

// evaluateParseRules for the segment matcher, lending `context`: the outputs
// of the rule that succeeds go into `sink`, in output-name order, as the
// result's map would hold them. True when a rule succeeded.
bool evaluateParseRulesInto(GenericResolver::Impl& impl, const CompiledSegment& segment,
                            const std::string& component, const LevelPath& current_path, AnyMap& context,
                            const SchemaFields& schema, const MatchGroups* match, Assignments& sink);

// How many rule evaluations through the expression evaluator (each may run
// functors) have begun on this thread: steps that cache what only foreign
// code could change compare it.
std::uint64_t ruleEvaluations();
// The count itself, which stays where it is while the thread runs.
const std::uint64_t& ruleEvaluationCount();

}  // namespace kovra::resolvers::detail
