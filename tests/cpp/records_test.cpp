/*
 * Pins the bit operators of ResolverStatus and SegmentFlags, their enumerator values and size, the
 * defaults of each record type, and what a copy of a KovraSegment keeps from the original.
 */
#include <gtest/gtest.h>

#include <kovra/kovra.h>

using namespace kovra;

// The cases show that hasFlag is true when value and bit share any set bit: ERROR tested against
// ERROR|PARTIAL is true. NONE on either side gives false.
TEST(BitSets, HasFlagAndCombine) {
    struct Case {
        ResolverStatus value;
        ResolverStatus bit;
        bool expected;
    };
    const Case cases[] = {
        {ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS, ResolverStatus::AMBIGUOUS, true},
        {ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS, ResolverStatus::SUCCESS, true},
        {ResolverStatus::SUCCESS, ResolverStatus::ERROR, false},
        {ResolverStatus::SUCCESS, ResolverStatus::NONE, false},
        {ResolverStatus::NONE, ResolverStatus::NONE, false},
        {ResolverStatus::ERROR, ResolverStatus::ERROR | ResolverStatus::PARTIAL, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hasFlag(c.value, c.bit), c.expected) << static_cast<int>(c.value) << " & "
                                                        << static_cast<int>(c.bit);
    // '|' gives the bitwise union, 9 here, and '&' the intersection, so SUCCESS &
    // (SUCCESS|AMBIGUOUS) is SUCCESS again.
    EXPECT_EQ(static_cast<int>(ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS), 9);
    EXPECT_EQ(ResolverStatus::SUCCESS & (ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS),
              ResolverStatus::SUCCESS);

    // OMIT is not among the two set flags, so the intersection with it is NONE.
    const auto flags = SegmentFlags::DEPRECATED | SegmentFlags::FALLBACK;
    EXPECT_EQ(static_cast<int>(flags), 65);
    EXPECT_TRUE(hasFlag(flags, SegmentFlags::FALLBACK));
    EXPECT_FALSE(hasFlag(flags, SegmentFlags::READONLY));
    EXPECT_FALSE(hasFlag(flags, SegmentFlags::NONE));
    EXPECT_EQ(flags & SegmentFlags::DEPRECATED, SegmentFlags::DEPRECATED);
    EXPECT_EQ(flags & SegmentFlags::OMIT, SegmentFlags::NONE);
}

// Fixes numeric values that outside code may store or compare. The static_assert checks at compile
// time that each of the three enums is 4 bytes wide.
TEST(BitSets, EnumeratorValues) {
    EXPECT_EQ(static_cast<int>(SegmentFlags::HAS_PARTITIONS), 32);
    EXPECT_EQ(static_cast<int>(SegmentFlags::INTERMEDIATE), 16);
    EXPECT_EQ(static_cast<int>(ResolverStatus::MISSING_TARGETS), 2);
    EXPECT_EQ(static_cast<int>(Verbosity::Trace), 4);
    EXPECT_EQ(static_cast<int>(ExpressionMode::Format), 1);
    EXPECT_EQ(static_cast<int>(Language::Other), 2);
    static_assert(sizeof(ResolverStatus) == 4 && sizeof(SegmentFlags) == 4 && sizeof(Verbosity) == 4);
}

// The defaults a caller gets without setting anything: an ExpressionInput holds an empty string in
// its first variant alternative, a Target is typed "string", parse options allow partial results
// with 10 backtrack iterations, and a resolve result starts as NONE.
TEST(Records, Defaults) {
    ExpressionInput input;
    EXPECT_EQ(input.value.index(), 0u);
    EXPECT_EQ(std::get<std::string>(input.value), "");
    EXPECT_FALSE(input.is_dynamic);

    ExternalResource resource;
    EXPECT_EQ(resource.language, Language::Other);
    EXPECT_TRUE(resource.package.empty());
    KovraFunctorInfo functor_info;
    EXPECT_EQ(functor_info.language, Language::Other);
    EXPECT_TRUE(functor_info.aliases.empty());

    Target target;
    EXPECT_EQ(target.type, "string");
    EXPECT_FALSE(target.group.has_value());
    EXPECT_FALSE(target.variable.has_value());
    EXPECT_FALSE(target.is_array);

    KovraParseOptions options;
    EXPECT_TRUE(options.allow_partial);
    EXPECT_FALSE(options.include_deprecated);
    EXPECT_EQ(options.max_backtrack_iterations, 10);
    EXPECT_EQ(options.verbosity, 0);
    EXPECT_FALSE(options.endpoint || options.schema || options.segment_limit);

    KovraExpression expression;
    EXPECT_EQ(expression.mode, ExpressionMode::Parse);
    EXPECT_FALSE(expression.functor_info.has_value());
    KovraConfig config;
    EXPECT_FALSE(config.case_sensitive);
    KovraContextResolve resolve;
    EXPECT_EQ(resolve.status, ResolverStatus::NONE);
    EXPECT_TRUE(resolve.matches.empty());
    KovraSegment segment;
    EXPECT_EQ(segment.flags, SegmentFlags::NONE);
    EXPECT_FALSE(segment.ordered_partitions);
}

// Clearing the original's parse list after the copy shows that the copy holds its own rule map.
// The graph, the nested map and the PlaceholderValue stored in std::any are all still readable
// from it.
TEST(Records, CopiesCarryEveryHeldValue) {
    KovraExpressionGraph graph;
    graph.outputs = {"name"};
    // connections maps a pair to a pair; here {0, 0} leads to {1, 0}.
    graph.connections[{0, 0}] = {1, 0};

    AnyMap rule;
    rule["expressions"] = std::vector<std::string>{"$lowercase({value}) -> name"};
    rule["parsed"] = graph;
    rule["nested"] = AnyMap{{"placeholder", PlaceholderValue("<shot>")}};

    KovraSegment segment;
    segment.parse.push_back(rule);
    const KovraSegment copy = segment;
    segment.parse.clear();

    // any_cast to a const reference reads the held graph in place and throws if the type differs.
    const auto& parsed = std::any_cast<const KovraExpressionGraph&>(copy.parse.at(0).at("parsed"));
    EXPECT_EQ(parsed.outputs, std::vector<std::string>{"name"});
    EXPECT_EQ(parsed.connections.at({0, 0}), std::make_pair(1, 0));
    const auto& nested = std::any_cast<const AnyMap&>(copy.parse.at(0).at("nested"));
    EXPECT_EQ(std::any_cast<const PlaceholderValue&>(nested.at("placeholder")).value(), "<shot>");
}

// The child links to its parent through a weak pointer, so lock() succeeds only while "parent"
// still owns the segment. Copying the children vector keeps the same shared pointers.
TEST(Records, CopiedChildListKeepsParentLink) {
    auto parent = std::make_shared<KovraSegment>();
    parent->name = "shot";
    auto child = std::make_shared<KovraSegment>();
    child->name = "task";
    child->parent = parent;
    parent->branches[""].push_back(child);

    // A copy of the vector of shared pointers, not a reference into branches.
    const auto children = parent->branches.at("");
    ASSERT_EQ(children.size(), 1u);
    auto linked = children[0]->parent.lock();
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->name, "shot");

    const KovraSegment copy = *parent;  // shares the children
    // Copying a segment copies branches shallowly: the copy points at the same child object.
    EXPECT_EQ(copy.branches.at("")[0].get(), child.get());
}
