#pragma once

#include <iosfwd>

namespace kovra_bench {

struct RunSize;

// What an edit of a schema costs: the next call after one edit of a pattern,
// or of the tree's shape, on a schema of 20,000 segments against a warm call;
// the call after a million edits of one pattern against the call after one,
// with the peak memory they take; and the resident memory a resolver gains
// over many edited patterns. Measured after every other
// workload, since each edit makes every resolver compile its schemas again.
// Returns false (after printing why) when the edited tree does not resolve
// its paths.
bool printEditFigures(const RunSize& size, std::ostream& out);

}  // namespace kovra_bench
