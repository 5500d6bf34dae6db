/*
 * Tests how the resolver's Impl turns one path component into parse outputs. A segment's rules are
 * tried in order, and the first rule that succeeds gives the outputs. Targets-only rules read the
 * value and regex groups, and expression rules run functors and add the value and group outputs.
 * An exception from a functor fails only the rule that called it. Compiled expression graphs are
 * cached under a key built from the expressions together with the schema's functor aliases, and
 * the cache size shows which rules share a graph.
 */
#include "resolver_test_support.h"

#include <regex>
#include <stdexcept>

using namespace kovra;
using namespace resolver_test;

namespace {

// A functor whose parse always throws, as a faulty plug-in would.
class ThrowingFunctor : public IFunctor {
public:
    // Both methods throw, so any rule that calls this functor through its alias "explode" fails
    // while it is evaluated.
    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>&,
                      const FunctorContext&) override {
        throw std::runtime_error("plug-in exploded");
    }
    FormatResult format(const std::vector<InputValue>&, const FunctorContext&) override {
        throw std::runtime_error("plug-in exploded");
    }
};

class ResolverParseRules : public ResolverImplTest {
protected:
    // When a pattern is given, the component is first copied into the member component_ and
    // matched there. std::smatch keeps iterators into the matched string, so matching a temporary
    // would leave the groups dangling. Without a pattern, a null match is passed and no group
    // outputs can appear.
    ParseResult evaluate(const Seg& segment, const std::string& component,
                         const std::optional<std::string>& pattern = std::nullopt,
                         const AnyMap& context = {}) {
        std::smatch match;
        if (pattern) {
            component_ = component;
            std::regex_match(component_, match, std::regex(*pattern));
        }
        return impl.evaluateParseExpressions(*segment.ptr(), pattern ? component_ : component,
                                             "/root/parent", context, schema, pattern ? &match : nullptr);
    }

    // Gives "<missing>" for an absent output. any_cast throws if an output holds something other
    // than a string.
    static std::string out(const ParseResult& result, const std::string& name) {
        auto found = result.outputs.find(name);
        if (found == result.outputs.end()) return "<missing>";
        return std::any_cast<std::string>(found->second.value);
    }

    // A schema with no segments. Its info.functor_aliases still take part in the graph cache key.
    std::shared_ptr<KovraSchema> schema = makeSchema({});
    std::string component_;
};

}  // namespace

// The first rule fails because its target names "not value", which is not an output. The second
// calls an unknown functor. Only the third succeeds, and its outputs also carry the raw "value".
TEST_F(ResolverParseRules, FirstRuleThatSucceedsGivesTheResult) {
    Seg segment("s");
    segment.rule(targetsRule({{"n", std::string("not value")}}))
        .rule(expressionRule({"$no_such_functor({value}) -> x"}))
        .rule(expressionRule({"$lower({value}) -> low"}));
    const auto result = evaluate(segment, "ABC");
    EXPECT_TRUE(result.success);
    EXPECT_EQ(out(result, "low"), "abc");
    EXPECT_EQ(out(result, "value"), "ABC");
}

// Every rule here fails: a target naming an absent output, an empty expression list, expressions
// that are not a list, and a bare null "when". A segment with no rules fails with the same message
// and no outputs.
TEST_F(ResolverParseRules, NoRuleSucceeds) {
    Seg segment("s");
    segment.rule(targetsRule({{"n", std::string("other")}}))
        .rule(AnyMap{{"expressions", std::vector<std::string>{}}})
        .rule(AnyMap{{"expressions", std::string("not a list")}})
        .rule(AnyMap{{"when", std::any()}});
    for (const auto& result : {evaluate(segment, "x"), evaluate(Seg("empty"), "x")}) {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "No parse expressions matched");
        EXPECT_TRUE(result.outputs.empty());
    }
}

// A target names "value", a group number or a map with "group". With "(\w+)-(\w+)" on "ab-cd",
// group 1 is "ab", -1 gives an empty text, and 7 lies past the last group, so no output is made.
TEST_F(ResolverParseRules, TargetsOnlyRulesReadValueAndGroups) {
    Seg segment("s");
    segment.rule(targetsRule({{"whole", std::string("value")},
                              {"first", 1},
                              {"second", AnyMap{{"group", 2}}},
                              {"negative", -1},
                              {"past_end", 7}}));
    const auto matched = evaluate(segment, "ab-cd", "(\\w+)-(\\w+)");
    EXPECT_EQ(out(matched, "whole"), "ab-cd");
    EXPECT_EQ(out(matched, "first"), "ab");
    EXPECT_EQ(out(matched, "second"), "cd");
    EXPECT_EQ(out(matched, "negative"), "");
    EXPECT_EQ(out(matched, "past_end"), "<missing>");

    // With no match, only the target reading "value" can produce an output.
    const auto unmatched = evaluate(segment, "ab-cd");  // no pattern, no groups
    EXPECT_EQ(unmatched.outputs.size(), 1u);
    EXPECT_EQ(out(unmatched, "whole"), "ab-cd");
}

// The outputs "0", "1" and "2" are added from the match. The rule's own output "1" replaces group
// 1, so it is "AB" rather than "Ab".
TEST_F(ResolverParseRules, ExpressionRuleAddsValueAndGroupOutputs) {
    Seg segment("s");
    segment.rule(expressionRule({"$upper_case({group[1]}) -> 1", "$lower({value}) -> low"}));
    const auto result = evaluate(segment, "Ab-Cd", "(\\w+)-(\\w+)");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(out(result, "1"), "AB");  // the rule's own output wins
    EXPECT_EQ(out(result, "0"), "Ab-Cd");
    EXPECT_EQ(out(result, "2"), "Cd");
    EXPECT_EQ(out(result, "value"), "Ab-Cd");
    EXPECT_EQ(out(result, "low"), "ab-cd");
}

// When the rule has targets, the result holds only the targets that found something. "missing"
// names no output and is dropped without failing the rule, so four outputs remain.
TEST_F(ResolverParseRules, ExpressionRuleTargetsPickOutputs) {
    Seg segment("s");
    segment.rule(expressionRule({"$lower({value}) -> low"},
                                {{"name", std::string("1")},
                                 {"kind", std::string("value")},
                                 {"lowered", std::string("low")},
                                 {"group", 2},
                                 {"missing", std::string("nothing")}}));
    const auto result = evaluate(segment, "Ab-Cd", "(\\w+)-(\\w+)");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(result.outputs.size(), 4u);
    EXPECT_EQ(out(result, "name"), "Ab");
    EXPECT_EQ(out(result, "kind"), "Ab-Cd");
    EXPECT_EQ(out(result, "lowered"), "ab-cd");
    EXPECT_EQ(out(result, "group"), "Cd");
}

// The component is bound as value and hides the "OLD" in the context. Other context keys, such as
// shot.name, stay readable.
TEST_F(ResolverParseRules, ExpressionsSeeTheComponentOverAnOldValueAndTheContext) {
    Seg segment("s");
    segment.rule(expressionRule({"$lower({value}) -> v", "$lower({shot.name}) -> shot"}));
    const AnyMap context{{"value", std::string("OLD")}, {"shot", AnyMap{{"name", std::string("SH010")}}}};
    const auto result = evaluate(segment, "NEW", std::nullopt, context);
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(out(result, "v"), "new");
    EXPECT_EQ(out(result, "shot"), "sh010");
    EXPECT_EQ(out(result, "0"), "<missing>");  // no match, no group outputs
}

// resolveSegmentParse keeps the group "kept" from the segment pattern, skips the throwing rule and
// takes "after" from the next one.
TEST_F(ResolverParseRules, FunctorThatThrowsOnlyFailsItsRule) {
    KovraFunctorInfo info;
    info.uid = "tests.ThrowingFunctor";
    info.name = "ThrowingFunctor";
    info.aliases = {"explode"};
    impl.registry->registerFunctor(info, [] { return std::make_shared<ThrowingFunctor>(); });

    Seg segment("s", "(\\w+)");
    segment.group("kept", 1)
        .rule(expressionRule({"$explode({value}) -> x"}))
        .rule(expressionRule({"$lower({value}) -> after"}));
    const auto result = impl.resolveSegmentParse(*segment.ptr(), "ABC", "/root", {}, schema);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "kept"), "ABC");
    EXPECT_EQ(textAt(result.context, "after"), "abc");
    EXPECT_EQ(textAt(result.context, "x"), "<missing>");

    Seg only("only", "(\\w+)");
    only.group("kept", 1).rule(expressionRule({"$explode({value}) -> x"}));
    // With only the throwing rule, the segment still succeeds, and its context holds just the
    // group value.
    const auto failed = impl.resolveSegmentParse(*only.ptr(), "ABC", "/root", {}, schema);
    EXPECT_EQ(failed.status, ResolverStatus::SUCCESS);  // a failed rule does not fail the segment
    EXPECT_EQ(failed.context.size(), 1u);
}

// The parent path argument, here the temporary folder, is the directory that $glob lists.
TEST_F(ResolverParseRules, FunctorContextCarriesParentAndSegment) {
    // The glob functor lists the directory named by the parent path.
    TempDir dir;
    dir.write("shot_v001.exr", "");
    Seg segment("files");
    segment.rule(expressionRule({"$glob(shot_*.exr) -> found"}));
    const auto result = impl.evaluateParseExpressions(*segment.ptr(), "x", dir.str(), {}, schema, nullptr);
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(out(result, "found"), "shot_v001.exr");
}

// The same expression list on two segments compiles once. After an alias is added to the schema,
// the key changes and a second graph is stored.
TEST_F(ResolverParseRules, GraphsAreCachedByExpressionsAndAliases) {
    Seg one("one"), two("two");
    one.rule(expressionRule({"$lower({value}) -> low"}));
    two.rule(expressionRule({"$lower({value}) -> low"}));
    evaluate(one, "A");
    evaluate(two, "B");
    EXPECT_EQ(impl.graph_cache.size(), 1u);

    schema->info.functor_aliases["down"] = "lower";
    evaluate(one, "A");
    EXPECT_EQ(impl.graph_cache.size(), 2u);
}

TEST(ResolverGraphCacheMendedFaults, DifferentRulesNeverShareAGraph) {
    // Joined with one separator, ["a", "b=c"] without aliases and ["a"] with
    // the alias b -> c would make the same key.
    const std::string name = uniqueRegistryName("cache");
    // A separate Impl under a fresh registry name, so the cache starts empty and the counts below
    // are exact.
    resolvers::GenericResolver::Impl impl(core::Registry::instance(name), {}, name, "");
    auto plain = makeSchema({});
    auto aliased = makeSchema({});
    aliased->info.functor_aliases["b"] = "c";

    Seg first("first"), second("second");
    first.rule(expressionRule({"a", "b=c"}));
    second.rule(expressionRule({"a"}));
    impl.evaluateParseExpressions(*first.ptr(), "x", "/root", {}, plain, nullptr);
    impl.evaluateParseExpressions(*second.ptr(), "x", "/root", {}, aliased, nullptr);
    EXPECT_EQ(impl.graph_cache.size(), 2u);

    // Texts holding the characters a key might use as separators stay apart too.
    Seg third("third"), fourth("fourth");
    // The length argument keeps the embedded NUL, which a constructor taking only a const char*
    // would stop at.
    third.rule(expressionRule({std::string("a\0b", 3)}));
    fourth.rule(expressionRule({"a", "b"}));
    impl.evaluateParseExpressions(*third.ptr(), "x", "/root", {}, plain, nullptr);
    impl.evaluateParseExpressions(*fourth.ptr(), "x", "/root", {}, plain, nullptr);
    EXPECT_EQ(impl.graph_cache.size(), 4u);
}
