// Segment trees built in code that loop back on themselves or go very deep.
// Reading and writing refuse them with the reason in the log; walks of a
// caller's own looping segments stop at the depth limit by themselves. None
// of them may overflow the stack, which the sanitized build's large frames
// would show at once.

#include "resolver_path_test_support.h"

#include <functional>

#include "log_capture.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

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

// The status of reading a path, and of writing a context, with no filters.
ResolverStatus readStatus(resolvers::GenericResolver& r, const std::string& path) {
    return r.contextFromPath(path, std::nullopt, std::nullopt).status;
}
ResolverStatus readStatus(resolvers::GenericResolver&& r, const std::string& path) {
    return readStatus(r, path);
}
ResolverStatus writeStatus(resolvers::GenericResolver& r, const AnyMap& values) {
    return r.pathFromContext(values, std::nullopt, std::nullopt).status;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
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
