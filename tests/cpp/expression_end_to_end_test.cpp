// A user's view: built-in functors through the public headers only.
#include <gtest/gtest.h>

#include <regex>

#include <kovra/kovra.h>

namespace kovra {
namespace {

ParseResult run(core::Registry& registry, const std::vector<std::string>& texts, const AnyMap& context,
                const KovraConfig& config = {}) {
    core::ExpressionParser parser(registry, {});
    const KovraExpressionGraph graph = parser.parseExpressions(texts);
    FunctorContext call;
    call.context = context;
    return core::ExpressionEvaluator(registry).evaluateGraph(graph, call, config);
}

std::string text(const ParseResult& result, const std::string& name) {
    return std::any_cast<std::string>(result.outputs.at(name).value);
}

TEST(ExpressionEndToEnd, BuiltinFunctorsThroughParserAndEvaluator) {
    core::Registry registry("end-to-end");

    const ParseResult lower = run(registry, {"$lowercase({name})"}, {{"name", std::string("Hero_Shot")}});
    ASSERT_TRUE(lower.success) << lower.message;
    EXPECT_EQ(text(lower, "output"), "hero_shot");

    const ParseResult split =
        run(registry, {"$snakecase({value}) -> first, rest:+"}, {{"value", std::string("sh_010_comp_v2")}});
    ASSERT_TRUE(split.success) << split.message;
    EXPECT_EQ(text(split, "first"), "sh");
    EXPECT_EQ(text(split, "rest"), "010_comp_v2");
    EXPECT_TRUE(split.outputs.at("rest").is_ambiguous);

    const ParseResult templated = run(registry, {"v_$uppercase({x})"}, {{"x", std::string("abc")}});
    ASSERT_TRUE(templated.success) << templated.message;
    EXPECT_EQ(text(templated, "output"), "v_ABC");

    // A template around a call, filled from the context, with a schema alias.
    core::ExpressionParser aliased(registry, {{"up", "uppercase"}});
    KovraConfig config;
    FunctorContext call;
    call.context = {{"shot", std::string("sh010")}, {"show", std::string("demo")}};
    const ParseResult composed = core::ExpressionEvaluator(registry).evaluateGraph(
        aliased.parseExpressions({"{show}_$up({shot})"}), call, config);
    ASSERT_TRUE(composed.success) << composed.message;
    EXPECT_EQ(text(composed, "output"), "demo_SH010");

    // Parse then format back: a context value is found again among the parts.
    const ParseResult camel = run(registry, {"$CC({name}) -> kind, rest:+", "$title({kind}) -> label"},
                                  {{"name", std::string("heroShotMain")}, {"rest", std::string("ShotMain")}});
    ASSERT_TRUE(camel.success) << camel.message;
    EXPECT_EQ(text(camel, "label"), "Hero");
    EXPECT_EQ(text(camel, "rest"), "shotMain");
    EXPECT_FALSE(camel.outputs.at("rest").is_ambiguous);
}

TEST(ExpressionEndToEnd, PatternConstantsArePublic) {
    std::smatch match;
    const std::string call = "$lower({name})";
    ASSERT_TRUE(std::regex_match(call, match, ExpressionPatterns::FUNCTOR_CALL));
    EXPECT_EQ(match[1].str(), "lower");
    EXPECT_EQ(match[2].str(), "{name}");
    EXPECT_TRUE(std::regex_search(std::string("a -> b"), ExpressionPatterns::ARROW_OPERATOR));
    EXPECT_TRUE(std::regex_search(std::string("{x}"), ExpressionPatterns::VARIABLE_EXTRACT));
    EXPECT_TRUE(std::regex_search(std::string("a, b"), ExpressionPatterns::ARGUMENT_SPLIT));
    EXPECT_FALSE(std::regex_search(std::string("f(a, b)"), ExpressionPatterns::ARGUMENT_SPLIT));
}

}  // namespace
}  // namespace kovra
