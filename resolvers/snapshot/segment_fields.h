#pragma once

// A segment's own fields, as a snapshot keeps them: everything but its lists
// of segments below it, its parent and the resolver's state, which the
// snapshot holds otherwise. One list of the record's fields, checked against
// the record when this compiles, serves both the copy and the comparison.

#include <kovra/core/schema_records.h>

namespace kovra::resolvers {

// A copy of the segment's own fields.
KovraSegment frozenCopy(const KovraSegment& live);

// Whether the live segment's own fields are those of the copy, as far as a
// call reads them. A value of a type the resolver does not read counts as
// different, and so does a rule's pre-parsed graph, which calls never read,
// as the same: a segment edited in place is then compiled again rather than
// taken for unchanged.
bool sameOwnFields(const KovraSegment& live, const KovraSegment& frozen);

}  // namespace kovra::resolvers
