#pragma once

#include <iosfwd>

namespace kovra_bench {

class FiguresReporter;
struct RunSize;

// What one pattern costs: compiling it until its first answer (what a
// resolver pays for a pattern it meets for the first time), and a warm whole
// match or search of a component, groups included; and what a pattern that
// runs away costs until it gives up at the bound of one match.
void registerPatternCosts(const RunSize& size);

// One line per pattern: compile, match and search; then the give-up.
void printPatternCosts(const FiguresReporter& figures, std::ostream& out);

}  // namespace kovra_bench
