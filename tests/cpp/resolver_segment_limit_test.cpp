/*
 * Checks trimList, which cuts a list by an optional SegmentLimit and returns the kept items with a
 * flag telling whether the limit counts from the end. A count keeps that many items from the
 * front, or from the back when negative. A pair acts as a start and end slice whose negative
 * bounds count back from the end, and bounds past either end clamp to the list.
 */
#include <gtest/gtest.h>

#include <climits>

#include <kovra/resolvers/segment_limit.h>

using namespace kovra;
using namespace kovra::core;

TEST(ResolverSegmentLimit, TrimsByCountAndSlice) {
    const std::vector<std::string> parts{"a", "b", "c"};
    using Parts = std::vector<std::string>;
    // Worked: with three items, the pair (-2, 3) starts at index 1 and stops at 3, giving b and c.
    // from_end follows the sign of the count or of the slice start, so (0, -1) is false and (-1,
    // -1) is true though it keeps nothing.
    const struct {
        std::optional<SegmentLimit> limit;
        Parts kept;
        bool from_end;
    } cases[] = {
        {std::nullopt, {"a", "b", "c"}, false},
        {SegmentLimit(2), {"a", "b"}, false},
        {SegmentLimit(0), {}, false},
        {SegmentLimit(5), {"a", "b", "c"}, false},
        {SegmentLimit(-1), {"c"}, true},
        {SegmentLimit(-5), {"a", "b", "c"}, true},
        {SegmentLimit(INT_MIN), {"a", "b", "c"}, true},
        {SegmentLimit(std::pair(1, 3)), {"b", "c"}, false},
        {SegmentLimit(std::pair(-2, 3)), {"b", "c"}, true},
        {SegmentLimit(std::pair(0, -1)), {"a", "b"}, false},
        {SegmentLimit(std::pair(2, 1)), {}, false},
        {SegmentLimit(std::pair(-5, 2)), {"a", "b"}, true},
        {SegmentLimit(std::pair(0, -5)), {}, false},
        {SegmentLimit(std::pair(INT_MIN, INT_MAX)), {"a", "b", "c"}, true},
        {SegmentLimit(std::pair(-1, -1)), {}, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto [kept, from_end] = trimList(parts, cases[i].limit);
        EXPECT_EQ(kept, cases[i].kept) << "case " << i;
        EXPECT_EQ(from_end, cases[i].from_end) << "case " << i;
    }
}

TEST(ResolverSegmentLimit, EmptyList) {
    const std::vector<std::string> none;
    EXPECT_TRUE(trimList(none, SegmentLimit(-3)).first.empty());
    EXPECT_TRUE(trimList(none, SegmentLimit(std::pair(-1, 4))).first.empty());
}
