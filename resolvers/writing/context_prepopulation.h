#pragma once

#include <memory>

#include <kovra/resolvers/generic_resolver_impl.h>

#include "../snapshot/snapshot.h"
#include "../snapshot/schema_fields.h"

namespace kovra::resolvers {

// What GenericResolver::Impl::prepopulateContext does for one segment, without
// going below it: its combined value parsed back into `context` when the
// segment declares format-update keys that the context lacks. False when the
// segments below it are not to be visited: it has keys but nothing was
// parsed back, as there was nothing to parse or nothing missing.
bool prepopulateSegment(GenericResolver::Impl& impl, const CompiledSegment& segment, AnyMap& context,
                        const SchemaFields& schema);

// GenericResolver::Impl::prepopulateContext over the schema's whole tree,
// visiting only the segments that declare format-update keys, as `compiled`
// lists them.
void prepopulateFromSchema(GenericResolver::Impl& impl, const CompiledSchema& compiled, AnyMap& context);

}  // namespace kovra::resolvers
