#pragma once

// What the Python module reaches of the core below its installed headers, and
// no more: the lock of tree edits and the notice of an edited record, through
// which its setters write a schema's tree while resolvers read it, and the
// counts of compiles, which its own tests read. Not installed.

#include "../core/record_edits.h"
#include "snapshot/compile_counts.h"
