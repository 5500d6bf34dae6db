#pragma once

// The query string that a partitioned segment stands for when its own format
// rules give no text: list entries expand into one parameter per element,
// ordinary partitions add their formatted text, and a catch-all partition
// ("$K=$V") writes the remaining entries of the context's "options" map.

#include <memory>
#include <optional>
#include <string>

#include <kovra/resolvers/generic_resolver_impl.h>

#include "../snapshot/snapshot.h"
#include "../snapshot/schema_fields.h"

namespace kovra::resolvers {

// The first text of the first format rule that has a non-empty list of
// expression texts; the empty text when none has.
std::string firstFormatExpression(const KovraSegment& segment);

// The text built from the segment's partitions, or nothing when no partition
// contributes. Keys and values taken from the context are escaped
// (escapeQueryText), so that no value can add a parameter of its own.
// Deprecated partitions take part only with `include_deprecated`.
// `non_finite` tells whether a number that is not finite went into the text
// (isNonFiniteNumber).
std::optional<std::string> partitionQueryString(GenericResolver::Impl& impl, const CompiledSegment& segment,
                                                const AnyMap& context, const std::string& current_path,
                                                const SchemaFields& schema, bool include_deprecated,
                                                bool& non_finite);

}  // namespace kovra::resolvers
