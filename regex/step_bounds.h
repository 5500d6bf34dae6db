#pragma once

#include <cstddef>
#include <cstdint>

namespace kovra::core::detail {

// The bound of pattern matching, in steps of the engine (PCRE2's match
// limit): no clock is read, so a pattern and a text get the same answer on
// every machine, at any load, in any build. Measured in a Release build on
// the development machine, a step of a pattern that runs away takes 2 to
// 7 ns.

// Every match or search first runs this many steps: more than any ordinary
// pattern needs on a component, some tens of microseconds at the most.
// Short texts run them on the quick form of the pattern.
inline constexpr std::uint32_t kFirstRoundSteps = 10000;

// What one match or search may take in all: enough for a segment pattern
// with four greedy groups on a component of 420 bytes (about 48 million
// steps), some 0.1 to 0.5 s for one that runs away. Long texts get more, in
// proportion.
inline constexpr std::uint32_t kSearchSteps = 50000000;
inline constexpr std::uint32_t kSearchStepsPerByte = 20;

// What the searches of one resolver call share: about a second of patterns
// that all run away. Once it is spent, each further search of the call runs
// its first round only.
inline constexpr std::uint64_t kCallSteps = 300000000;

// Texts from this length on run on the counted form alone, whose unbounded
// repeats are all groups, each pass of which the limit counts; below it, a
// step of the quick form may also scan the text once, uncounted.
inline constexpr std::size_t kCountedFormFrom = 1024;

}  // namespace kovra::core::detail
