#include "resolver_path_test_support.h"

#include <functional>

#include "log_capture.h"

using namespace kovra;
using namespace resolver_test;
using namespace path_test;
using namespace std::string_literals;

namespace {

class ResolverWalk : public ResolverImplTest {};
class ResolverLogMendedFaults : public ResolverImplTest {};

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

// Log lines never carry the password of a user:password@ authority.
TEST_F(ResolverLogMendedFaults, WalkLogMasksComponentPasswords) {
    auto schema = makeSchema({Seg("host", ".*").children({Seg("path", ".*")})});
    LogCapture capture;
    setVerbosity(Verbosity::Flow);
    walk(schema, {"bob:s3cret@example.com", "user:pass@not/an/authority"});
    const std::string logs = capture.take();
    EXPECT_NE(logs.find("Resolving segment 0: 'bob:***@example.com' against 1 schema segments"),
              std::string::npos)
        << logs;
    EXPECT_EQ(logs.find("s3cret"), std::string::npos) << logs;
    EXPECT_NE(logs.find("'user:pass@not/an/authority'"), std::string::npos) << logs;
}

// Segment trees built in code that loop back on themselves or go very deep.
// Reading and writing refuse them with the reason in the log; walks of a
// caller's own looping segments stop at the depth limit by themselves. None
// of them may overflow the stack, which the sanitized build's large frames
// would show at once.
namespace {

using loader_test::occurrences;

constexpr std::size_t kDepthLimit = 1000;  // the deepest tree a resolver walks
constexpr std::size_t kChain = 100'000;

// A component pattern every test path meets, a value and a format rule.
SegmentPtr named(const std::string& name) {
    return withFormat(Seg(name, "[a-z]+").value(name), {"{" + name + "}"});
}

// Segments made in a chain, each the only child of the one before.
std::vector<SegmentPtr> chain(std::size_t length) {
    std::vector<SegmentPtr> made;
    made.reserve(length);
    for (std::size_t n = 0; n < length; ++n) {
        made.push_back(Seg("s", "[a-z]+"));
        if (n) made[n - 1]->branches[""] = {made[n]};
    }
    return made;
}

std::string pathOf(std::size_t components) {
    std::string path = "/r";
    for (std::size_t n = 0; n < components; ++n) path += "/x";
    return path;
}

// The status of writing a context with no filters.
ResolverStatus writeStatus(resolvers::GenericResolver& r, const AnyMap& values) {
    return r.pathFromContext(values, std::nullopt, std::nullopt).status;
}

// A schema file "shape" whose built tree the registry holds as made in code,
// as a caller that edits a loaded schema leaves it. Loops are broken at the
// end: their segments would keep one another alive.
class TreeShapeTest : public SchemaFilesTest {
protected:
    TreeShapeTest() { schema("shape", "paths: { a: { pattern: '[a-z]+' } }"); }
    ~TreeShapeTest() override {
        for (const auto& segment : looped) segment->branches.clear();
    }

    void useTree(std::vector<SegmentPtr> roots) {
        auto built = makeSchema(std::move(roots), "/r");
        built->info.uid = "shape";
        core::Registry::instance(registry_name).cacheSchema("shape", built);
    }

    std::vector<SegmentPtr> looped;
};

using SegmentTreeLoopMendedFaults = TreeShapeTest;
using SegmentTreeDepthMendedFaults = TreeShapeTest;

}  // namespace

// A segment made its own child, a longer cycle and a 100,000 chain: the first
// write used to recurse without end (pre-population below the loop, the
// compiled walks down the chain), and a long path read through them one
// level per component. Each is refused, once per resolver, with its reason.
TEST_F(SegmentTreeLoopMendedFaults, LoopsAndLongChainsAreRefusedForReadingAndWriting) {
    struct Case {
        const char* name;
        std::function<std::vector<SegmentPtr>(std::vector<SegmentPtr>& looped)> roots;
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"own child",
         [](auto& looped) {
             auto a = named("a");
             a->branches[""] = {a};
             looped = {a};
             return std::vector<SegmentPtr>{a};
         },
         "segment 'a' is its own descendant"},
        {"cycle of three below a root",
         [](auto& looped) {
             auto root = named("root"), a = named("a"), b = named("b"), c = named("c");
             root->branches[""] = {a};
             a->branches["x"] = {b};
             b->branches[""] = {c};
             c->branches[""] = {named("leaf"), a};
             looped = {a, b, c};
             return std::vector<SegmentPtr>{root};
         },
         "segment 'a' is its own descendant"},
        {"100,000 chain",
         [](auto&) { return std::vector<SegmentPtr>{chain(kChain).front()}; },
         "its segment tree is deeper than 1000 levels"},
        {"subtree met first near the root, shared again deeper down",
         [](auto&) {
             const auto shared = chain(500), above = chain(600);
             above.back()->branches[""] = {shared.front()};
             return std::vector<SegmentPtr>{Seg("root", "[a-z]+").children({shared.front(), above.front()})};
         },
         "its segment tree is deeper than 1000 levels"},
    };
    const std::string long_path = pathOf(kChain);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry_name = resolver_test::uniqueRegistryName("shape");
        useTree(c.roots(looped));
        auto r = resolver();
        LogCapture capture;
        setVerbosity(Verbosity::Info);
        EXPECT_EQ(readStatus(r, long_path), ResolverStatus::ERROR);
        EXPECT_EQ(readStatus(r, "/r/x/y"), ResolverStatus::ERROR);
        EXPECT_EQ(writeStatus(r, ctx({{"a", "x"s}, {"root", "x"s}, {"s", "x"s}})),
                  ResolverStatus::ERROR);
        const std::string logs = capture.take();
        EXPECT_NE(logs.find("Refused schema 'shape' from "), std::string::npos) << logs;
        EXPECT_EQ(occurrences(logs, "shape.kovra: " + c.fault), 1u) << logs;
        for (const auto& segment : looped) segment->branches.clear();
        looped.clear();
    }
}

// A tree of exactly the limit is read to its leaf; one level more is refused.
TEST_F(SegmentTreeDepthMendedFaults, TheLimitIsTheDeepestTreeRead) {
    auto accepted = chain(kDepthLimit);
    useTree({accepted.front()});
    EXPECT_EQ(readStatus(resolver(), pathOf(kDepthLimit)), ResolverStatus::SUCCESS);
    EXPECT_EQ(readStatus(resolver(), pathOf(kDepthLimit + 1)), ResolverStatus::PARTIAL);

    accepted.back()->branches[""] = {named("s")};
    useTree({accepted.front()});  // a schema of its own, not yet looked at
    EXPECT_EQ(readStatus(resolver(), pathOf(3)), ResolverStatus::ERROR);
}

// A tree accepted once and then made to loop in place, not stored again: the
// resolver answers from its snapshot of the first shape. The walks that do
// meet the loop (a caller's own segments, driven step by step) stop at the
// limit by themselves: a long path read through it, and the pre-population
// of a write, end cleanly and say why.
TEST_F(SegmentTreeDepthMendedFaults, WalksOfATreeChangedAfterItWasAcceptedStopAtTheLimit) {
    auto a = named("a");
    useTree({a});
    auto r = resolver();
    ASSERT_EQ(readStatus(r, "/r/x"), ResolverStatus::SUCCESS);
    ASSERT_EQ(writeStatus(r, ctx({{"a", "x"s}})), ResolverStatus::SUCCESS);
    a->branches[""] = {a};
    looped = {a};
    EXPECT_EQ(readStatus(r, "/r/x"), ResolverStatus::SUCCESS);
    EXPECT_EQ(readStatus(r, pathOf(3)), ResolverStatus::PARTIAL);

    const auto schema = core::Registry::instance(registry_name).getSchema("shape");
    resolvers::GenericResolver::Impl impl(core::Registry::instance(registry_name), {}, registry_name, "");
    const std::vector<SegmentPtr> loop = {a};
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    AnyMap context;
    const auto walked = impl.resolvePathRecursive(std::vector<std::string>(kChain, "x"), 0, loop, "/r", context,
                                                  schema, "", "", false);
    EXPECT_EQ(walked.status, ResolverStatus::PARTIAL);
    EXPECT_FALSE(walked.resolved_path);
    AnyMap values = ctx({{"a", "x"s}});
    impl.prepopulateContext(loop, values, schema);
    const std::string logs = capture.take();
    EXPECT_NE(logs.find("Walk of schema 'shape' stopped at component 1000: its segment tree is deeper than "
                        "1000 levels"),
              std::string::npos)
        << logs.substr(0, 2000);
    EXPECT_NE(
        logs.find("Pre-population of schema 'shape' stopped: its segment tree is deeper than 1000 levels"),
        std::string::npos);

    // Stored again, the loop is refused.
    core::Registry::instance(registry_name).cacheSchema("shape", schema);
    EXPECT_EQ(readStatus(r, "/r/x"), ResolverStatus::ERROR);
}

// Segments of a long chain are released one at a time: the chain's last
// owner going used to take a few stack frames per segment.
TEST_F(SegmentTreeDepthMendedFaults, LongChainIsReleasedWithoutRecursion) {
    auto segments = chain(kChain);
    std::weak_ptr<KovraSegment> last = segments.back();
    SegmentPtr head = segments.front();
    segments.clear();
    EXPECT_FALSE(last.expired());
    head.reset();
    EXPECT_TRUE(last.expired());
}
