#include "resolver_test_support.h"

using namespace kovra;
using namespace resolver_test;

namespace {

class ResolverWalk : public ResolverImplTest {};

}  // namespace

TEST_F(ResolverWalk, StatusFollowsHowFarTheComponentsReach) {
    auto schema = makeSchema({Seg("project", "p.*").value("project").endpoint("project").children(
        {Seg("shot", "s.*").value("shot").children({Seg("task", "t.*").value("task").endpoint("task")})})});

    auto exact = walk(schema, {"p1", "s1", "t1"});
    EXPECT_EQ(exact.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(exact.resolved_path, "/root/p1/s1/t1");
    EXPECT_FALSE(exact.unresolved_path);
    EXPECT_EQ(exact.schema_endpoint, "task");
    EXPECT_EQ(exact.schema_endpoint_path, "project.shot.task");
    EXPECT_EQ(textAt(exact.context, "shot"), "s1");
    EXPECT_EQ(exact.schema_uid, "test");

    auto shorter = walk(schema, {"p1", "s1"});
    EXPECT_EQ(shorter.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(shorter.resolved_path, "/root/p1/s1");
    EXPECT_EQ(shorter.schema_endpoint, "project");  // inherited from the segments consumed
    EXPECT_EQ(shorter.schema_endpoint_path, "project.shot");

    auto longer = walk(schema, {"p1", "s1", "t1", "x", "y"});
    EXPECT_EQ(longer.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(longer.resolved_path, "/root/p1/s1/t1");
    EXPECT_EQ(longer.unresolved_path, "/x/y");
    EXPECT_EQ(textAt(longer.context, "task"), "t1");

    auto stopped = walk(schema, {"p1", "zz"});
    EXPECT_EQ(stopped.status, ResolverStatus::PARTIAL);
    EXPECT_FALSE(stopped.resolved_path);
    EXPECT_FALSE(stopped.schema_endpoint);
    EXPECT_EQ(textAt(stopped.context, "project"), "p1");

    auto nothing = walk(schema, {});
    EXPECT_EQ(nothing.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(nothing.resolved_path, "/root");
}

TEST_F(ResolverWalk, FirstWinnerAtALevelIsFinal) {
    // Both accept "ab"; the route through the first fails below, and the walk
    // does not come back to try the second.
    auto schema = makeSchema({Seg("first", "a.*").children({Seg("deep", "zzz")}),
                              Seg("second", "ab").children({Seg("leaf", "q")})});
    auto result = walk(schema, {"ab", "q"});
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_FALSE(result.resolved_path);
}

TEST_F(ResolverWalk, SwitchTriesTheChosenBranchThenTheDefaultChildren) {
    auto kind = Seg("kind", "\\w+")
                    .branch("images", {Seg("image", "i\\d").endpoint("image").value("image")})
                    .branch("videos", {Seg("video", ".*").endpoint("video")})
                    .children({Seg("other", ".*").endpoint("other")});
    auto schema = makeSchema({kind});

    // Keys are compared ignoring case.
    EXPECT_EQ(walk(schema, {"Images", "i1"}).schema_endpoint, "image");
    // The chosen branch fails: the other branches are not tried, the default
    // children are, and nothing the failed branch parsed remains.
    auto fallback = walk(schema, {"IMAGES", "x"});
    EXPECT_EQ(fallback.schema_endpoint, "other");
    EXPECT_EQ(fallback.status, ResolverStatus::SUCCESS);
    // No key fits: every branch in key order, then the default children.
    EXPECT_EQ(walk(schema, {"audio", "x"}).schema_endpoint, "video");
}

TEST_F(ResolverWalk, BranchesWorkOnCopiesDefaultChildrenOnTheSharedContext) {
    auto kind = Seg("kind", "\\w+")
                    .branch("a", {Seg("in_a", ".*").value("from_branch").children({Seg("never", "zzz")})})
                    .children({Seg("plain", ".*").value("from_default").children({Seg("tail", ".*")})});
    auto result = walk(makeSchema({kind}), {"a", "x", "y"});
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "from_default"), "x");
    EXPECT_EQ(textAt(result.context, "from_branch"), "<missing>");
}

TEST_F(ResolverWalk, AnEmptyBranchMapEndsTheTree) {
    auto schema = makeSchema({Seg("leaf", ".*").endpoint("leaf")});
    EXPECT_EQ(walk(schema, {"a"}).status, ResolverStatus::SUCCESS);
    auto longer = walk(schema, {"a", "b"});
    EXPECT_EQ(longer.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(longer.resolved_path, "/root/a");
    EXPECT_EQ(longer.unresolved_path, "/b");
}

TEST_F(ResolverWalk, DeprecatedChildrenStandInAfterTheLevelsOwnSegments) {
    auto legacy = Seg("legacy", "old")
                      .flags(SegmentFlags::DEPRECATED)
                      .children({Seg("flat", "f.*").endpoint("flat"),
                                 Seg("gone", ".*").flags(SegmentFlags::DEPRECATED).endpoint("gone")})
                      .branch("case", {Seg("cased", "c.*").endpoint("cased")});
    auto schema = makeSchema({legacy, Seg("fresh", "fr.*").endpoint("fresh")});

    // Excluded: the deprecated segment itself never matches; its children,
    // defaults first, are tried after "fresh"; a deprecated child is skipped.
    auto spliced = walk(schema, {"f1"});
    EXPECT_EQ(spliced.schema_endpoint, "flat");
    EXPECT_EQ(spliced.schema_endpoint_path, "flat");
    EXPECT_TRUE(spliced.used_deprecated_traversal);
    EXPECT_EQ(walk(schema, {"c1"}).schema_endpoint, "cased");
    auto fresh = walk(schema, {"fr1"});
    EXPECT_EQ(fresh.schema_endpoint, "fresh");
    EXPECT_FALSE(fresh.used_deprecated_traversal);
    EXPECT_FALSE(walk(schema, {"old", "f1"}).resolved_path);
    EXPECT_FALSE(walk(schema, {"zzz"}).resolved_path);

    // Included: the deprecated segment is tried in its own place and its
    // children stay below it.
    impl.options.include_deprecated = true;
    auto kept = walk(schema, {"old", "f1"});
    EXPECT_EQ(kept.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(kept.schema_endpoint_path, "legacy.flat");
    EXPECT_TRUE(kept.used_deprecated_traversal);
    EXPECT_FALSE(walk(schema, {"f1"}).resolved_path);
    EXPECT_EQ(walk(schema, {"old", "zzz"}).schema_endpoint, "gone");
}

TEST_F(ResolverWalk, EndpointNamesAndPathsAlongTheRoute) {
    auto schema = makeSchema({Seg("a", "a").endpoint("A").children(
        {Seg("", "b").children({Seg("c", "c").endpoint("C").children({Seg("d", "d")})})})});
    auto through_unnamed = walk(schema, {"a", "b"});
    EXPECT_EQ(through_unnamed.schema_endpoint, "A");
    EXPECT_EQ(through_unnamed.schema_endpoint_path, "a");
    auto replaced = walk(schema, {"a", "b", "c", "d"});
    EXPECT_EQ(replaced.schema_endpoint, "C");
    EXPECT_EQ(replaced.schema_endpoint_path, "a.c.d");

    auto anonymous = makeSchema({Seg("", ".*")});
    auto bare = walk(anonymous, {"x"});
    EXPECT_FALSE(bare.schema_endpoint);
    EXPECT_FALSE(bare.schema_endpoint_path);
}

TEST_F(ResolverWalk, ValuesMergeDownTheRoute) {
    auto schema = makeSchema({Seg("seq", "(sq\\d+)").group("shot.sequence", 1).children(
        {Seg("shot", "sh(\\d+)").group("shot.number", 1, "int").group("shot.sequence", 0)})});
    auto result = walk(schema, {"sq1", "sh20"});
    EXPECT_EQ(intAt(result.context, "shot.number"), 20);
    EXPECT_EQ(textAt(result.context, "shot.sequence"), "sh20");  // the later value replaces
}

TEST_F(ResolverWalk, WithoutARegisteredSegmenterPathsStayEmpty) {
    auto schema = makeSchema({Seg("a", ".*")});
    schema->info.segmenter_uid = "NoSuchSegmenter";
    auto longer = walk(schema, {"a", "b"});
    EXPECT_EQ(longer.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(longer.resolved_path, "");
    EXPECT_FALSE(longer.unresolved_path);
}
