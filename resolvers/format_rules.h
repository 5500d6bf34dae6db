#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <kovra/resolvers/generic_resolver_impl.h>

#include "snapshot.h"
#include "context_values.h"
#include "schema_fields.h"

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
    // spares them where rules are plain templates: their results hold what
    // the messages of earlier results left.
    bool messages = true;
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
void formatSegmentInto(FormatResult& result, GenericResolver::Impl& impl, const CompiledSegment& segment,
                       const ContextView& context, const std::string& current_path,
                       const SchemaFields& schema, SharedFormatState* shared, bool* non_finite = nullptr);

}  // namespace kovra::resolvers
