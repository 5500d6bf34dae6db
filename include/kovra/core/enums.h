/*
 * Defines the enumerations shared by the core: verbosity levels, segment flags, resolver status
 * bits, expression mode and language, plus bitwise operators for the two bit sets.
 */
#pragma once

#include <kovra/core/export.h>

namespace kovra {

enum class Verbosity : int { Quiet = 0, Info = 1, Flow = 2, Detail = 3, Trace = 4 };

// Each value is its own bit, so several combine with operator| into one mask; NONE is zero, so
// hasFlag never finds it.
enum class SegmentFlags : int {
    NONE = 0,
    DEPRECATED = 1,
    READONLY = 2,
    PROMOTE = 4,
    OMIT = 8,
    INTERMEDIATE = 16,
    HAS_PARTITIONS = 32,
    FALLBACK = 64,
};

enum class ResolverStatus : int {
    NONE = 0,
    SUCCESS = 1,
    MISSING_TARGETS = 2,
    PARTIAL = 4,
    AMBIGUOUS = 8,
    ERROR = 16,
};

enum class ExpressionMode : int { Parse = 0, Format = 1 };

enum class Language : int { Python = 0, JavaScript = 1, Other = 2 };

// Bit-set helpers. The AND form exists for bindings that need to combine and
// test masks themselves; hasFlag is the test the core uses.
constexpr SegmentFlags operator|(SegmentFlags a, SegmentFlags b) {
    return static_cast<SegmentFlags>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr SegmentFlags operator&(SegmentFlags a, SegmentFlags b) {
    return static_cast<SegmentFlags>(static_cast<int>(a) & static_cast<int>(b));
}
// True when a and b share any bit, not only all of them: READONLY|OMIT (10) against
// OMIT|DEPRECATED (9) leaves 8, so the answer is true.
constexpr bool hasFlag(SegmentFlags a, SegmentFlags b) {
    return (static_cast<int>(a) & static_cast<int>(b)) != 0;
}

constexpr ResolverStatus operator|(ResolverStatus a, ResolverStatus b) {
    return static_cast<ResolverStatus>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr ResolverStatus operator&(ResolverStatus a, ResolverStatus b) {
    return static_cast<ResolverStatus>(static_cast<int>(a) & static_cast<int>(b));
}
constexpr bool hasFlag(ResolverStatus a, ResolverStatus b) {
    return (static_cast<int>(a) & static_cast<int>(b)) != 0;
}

}  // namespace kovra
