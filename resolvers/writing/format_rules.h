#pragma once

// Format rules: the text of one segment's path component, from a context.
// Each rule runs its plan (rule_plans.h); a segment whose rules are all
// templates is filled from its references' values, looked up once.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <kovra/resolvers/generic_resolver_impl.h>

#include "../snapshot/snapshot.h"
#include "../common/context_values.h"
#include "../snapshot/schema_fields.h"

namespace kovra::resolvers {

// What formatting learns of a context, kept by a caller that formats many
// segments from one unchanged context.
struct SharedFormatState {
    // A copy of the context for functors, made on first need; its path and
    // segment name are set again for each segment.
    std::optional<FunctorContext> functor_context;
    // Whether the context holds a placeholder anywhere; without one the
    // placeholder pass has nothing to find.
    std::optional<bool> holds_placeholder;
    // Whether the results are given their messages. A caller that reads none
    // spares them where rules are templates: their results hold what the
    // messages of earlier results left.
    bool messages = true;
};

// What formatting reads besides the segment, the context and the path: the
// resolver, the schema, the state a caller shares between segments (or
// none), and how much the log takes, read once when made.
struct FormatScope {
    FormatScope(GenericResolver::Impl& impl, const SchemaFields& schema, SharedFormatState* shared);

    GenericResolver::Impl& impl;
    SchemaFields schema;
    SharedFormatState* shared;
    // Whether the debug lines that show texts are written (they are masked
    // only then), and whether debug lines are taken at all, by the sinks or
    // the backtrace.
    bool logging;
    bool takes_debug;
    // Whether the evaluator's debug lines are shown: every rule then runs
    // its general plan.
    bool traced;
};

// GenericResolver::Impl::evaluateFormatExpressions on a compiled segment,
// with the state that a caller shares between segments (or none).
// `non_finite`, when given, tells whether the text given was made with a
// number that is not finite (isNonFiniteNumber).
FormatResult formatSegmentRules(GenericResolver::Impl& impl, const CompiledSegment& segment,
                                const AnyMap& context, const std::string& current_path,
                                const SchemaFields& schema, SharedFormatState* shared,
                                bool* non_finite = nullptr);

// formatSegmentRules' result written into `result`, whatever it held, for a
// context read through `context`. A caller that formats segment after
// segment keeps one result, whose texts keep their storage.
void formatSegmentInto(FormatResult& result, const FormatScope& scope, const CompiledSegment& segment,
                       const ContextView& context, const std::string& current_path, bool* non_finite = nullptr);

}  // namespace kovra::resolvers
