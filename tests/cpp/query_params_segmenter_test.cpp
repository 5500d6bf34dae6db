/*
 * Tests how QueryParamsSegmenter splits a query string on '&' after one leading '?', joins parts
 * back, and tests a path against its root.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/segmenters/query_params_segmenter.h>

namespace {

using Parts = std::vector<std::string>;
using kovra::segmenters::QueryParamsSegmenter;

TEST(QueryParamsSegmenter, SplitPathIgnoresTheRoot) {
    struct Case {
        const char* path;
        Parts parts;
    };
    const Case cases[] = {
        {"?a=1&b=2", {"a=1", "b=2"}},
        {"a=1&b=2", {"a=1", "b=2"}},
        {"?", {}},
        {"", {}},
        {"?a=1&&b=2&", {"a=1", "", "b=2"}},
        {"??a", {"?a"}},
        {"?a%20b=c+d", {"a%20b=c+d"}},
    };
    const QueryParamsSegmenter query;
    for (const auto& c : cases) {
        EXPECT_EQ(query.splitPath("", c.path), c.parts) << c.path;
        EXPECT_EQ(query.splitPath("?root=1", c.path), c.parts) << c.path;
    }
}

// An empty list gives "" whatever the root. Otherwise '?' is prefixed to the parts joined with
// '&', so a single empty part gives "?".
TEST(QueryParamsSegmenter, JoinSegmentsKeepsEmptyParameters) {
    const QueryParamsSegmenter query;
    EXPECT_EQ(query.joinSegments("?ignored", {}), "");
    EXPECT_EQ(query.joinSegments("", {"a=1", "b=2"}), "?a=1&b=2");
    EXPECT_EQ(query.joinSegments("", {"a=1", "", "b=2"}), "?a=1&&b=2");
    EXPECT_EQ(query.joinSegments("", {""}), "?");
}

// Only the path, the second argument, is tested for a leading '?'. The first argument is not
// consulted. The pattern needs at least one character after the '?'.
TEST(QueryParamsSegmenter, MatchesRootWantsALeadingQuestionMark) {
    const QueryParamsSegmenter query;
    EXPECT_TRUE(query.matchesRoot("", "?a=1"));
    EXPECT_TRUE(query.matchesRoot("unused", "?"));
    EXPECT_FALSE(query.matchesRoot("?", ""));
    EXPECT_FALSE(query.matchesRoot("?", "a=1"));
    EXPECT_EQ(query.pathPattern(), "\\?(.+)");
}

}  // namespace
