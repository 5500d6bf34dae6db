// Each rule runs the plan chosen when it was compiled: a template filled in
// place, a built-in case or split functor called without the expression
// evaluator, a call through it, or the whole graph. Every rule runs its
// general plan while the evaluator's own debug lines are shown, so each case
// is answered both ways: with the log quiet (its own plan) and at Detail (the
// general one), and the answers must be the same.
#include "resolver_test_support.h"

#include <functional>
#include <regex>
#include <sstream>

#include <kovra/core/interfaces.h>
#include <kovra/core/logging.h>

#include "log_capture.h"
#include "result_description.h"

using namespace kovra;
using namespace resolver_test;

namespace {

std::string describeValue(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return "'" + *text + "'";
    if (const auto* number = std::any_cast<int>(&value)) return std::to_string(*number);
    if (const auto* map = std::any_cast<AnyMap>(&value)) {
        std::string text = "{";
        for (const auto& [key, nested] : *map) text += key + '=' + describeValue(nested) + ' ';
        return text + '}';
    }
    if (!value.has_value()) return "<empty>";
    return "<other>";
}

std::string describe(const ParseResult& result) {
    std::ostringstream out;
    out << result.success << " [" << result.message << "]";
    for (const auto& [name, value] : result.outputs)
        out << ' ' << name << '=' << describeValue(value.value) << (value.is_ambiguous ? "?" : "");
    return out.str();
}

std::string describe(const FormatResult& result) {
    std::ostringstream out;
    out << result.success << " [" << result.message << "] '" << result.output << "' " << result.matches.size();
    return out.str();
}

std::string describe(const SegmentResolve& result) {
    std::ostringstream out;
    out << static_cast<int>(result.status) << " [" << result.message << "]";
    for (const auto& [name, value] : result.context) out << ' ' << name << '=' << describeValue(value);
    return out.str();
}

// What `answer` gives at Quiet and at Detail, where the evaluator runs it.
std::pair<std::string, std::string> bothWays(const std::function<std::string()>& answer) {
    const std::string quiet = answer();
    LogCapture capture;
    setVerbosity(Verbosity::Detail);
    const std::string detailed = answer();
    return {quiet, detailed};
}

// A functor registered under a built-in's name: not a built-in any more.
class Shouting : public IFunctor {
public:
    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext&) override {
        ParseResult result;
        result.success = true;
        for (const auto& output : outputs) result.outputs[output.name] = ResolvedValue{std::string("SHOUT"), false};
        return result;
    }
    FormatResult format(const std::vector<InputValue>&, const FunctorContext&) override {
        FormatResult result;
        result.success = true;
        result.output = "SHOUT";
        return result;
    }
};

class DirectCallsAnswerAsTheEvaluator : public ResolverImplTest {};

}  // namespace

TEST_F(DirectCallsAnswerAsTheEvaluator, ParseRules) {
    struct Case {
        std::vector<std::string> expressions;
        AnyMap targets;
        std::string component;
    };
    const std::vector<Case> cases = {
        {{"$uppercase({value}) -> code"}, {}, "abc_12"},
        {{"$uppercase({value}) -> code"}, {{"x.code", std::string("code")}}, "MiXed_1"},
        {{"$lowercase({value}) -> a, b"}, {}, "ABC_3"},
        {{"$title({value}) -> label:?"}, {}, "the end_4"},
        {{"$title({group[1]}) -> label"}, {{"label", std::string("label")}}, "some words_5"},
        {{"$lowercase({group[2]}) -> n"}, {}, "abc_66"},
        // Groups the match lacks, and a value holding a reference the
        // evaluator fills again.
        {{"$uppercase({group[7]}) -> code"}, {}, "abc_7"},
        {{"$uppercase({value}) -> code"}, {}, "a{group[1]}_8"},
        {{"$uppercase({value})"}, {}, "abc_9"},
        {{"$up({value}) -> code"}, {}, "abc_10"},
        {{"$uppercase({value}) -> code", "$lowercase({code}) -> low"}, {}, "abc_11"},
        {{"$uppercase({group[01]}) -> code"}, {}, "abc_12"},
        // Several calls, none reading another's output; one whose output a
        // later call reads; and one whose output names an input.
        {{"$lower({group[1]}) -> sequence", "$upper({group[2]}) -> name", "$title({value}) -> name"}, {}, "AB_13"},
        {{"$lower({group[1]}) -> sequence", "$upper({sequence}) -> loud"}, {}, "Ab_14"},
        {{"$lower({group[1]}) -> value", "$upper({value}) -> loud"}, {}, "Ab_15"},
        {{"$lower({group[1]}) -> group[2]", "$upper({group[2]}) -> loud"}, {}, "Ab_16"},
    };
    auto schema = makeSchema({});
    schema->info.functor_aliases["up"] = "uppercase";
    schema->config.global_variables["value"] = std::string("global");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expressions.front() + " on " + c.component);
        Seg segment("s", "(.+)_(\\d+)");
        segment.group("whole", 0).rule(expressionRule(c.expressions, c.targets));
        const auto [quiet, detailed] = bothWays([&] {
            return describe(impl.resolveSegmentParse(*segment.ptr(), c.component, "/root", {}, schema)) + " | " +
                   describe(impl.evaluateParseExpressions(*segment.ptr(), c.component, "/root", {}, schema, nullptr));
        });
        EXPECT_EQ(quiet, detailed);
    }
}

// Splits: parts shared out over plain, optional and greedy outputs, too few
// parts, none, empty ones; options the direct form leaves to the evaluator
// (an index, a range), context values that a greedy output must spell, and
// outputs named like the entries the evaluator adds.
TEST_F(DirectCallsAnswerAsTheEvaluator, SplitRules) {
    struct Case {
        std::vector<std::string> expressions;
        AnyMap targets;
        std::string component;
        AnyMap context;
    };
    const AnyMap family_targets{{"asset.family", std::string("family")},
                                {"asset.name", std::string("value")},
                                {"asset.variant", std::string("variant")}};
    const std::vector<Case> cases = {
        {{"$camelcase({value}) -> family, variant:+?"}, family_targets, "heroRobot_1", {}},
        {{"$camelcase({group[1]}) -> family, variant:+?"}, family_targets, "heroRobotArm_2", {}},
        {{"$camelcase({group[1]}) -> a, b:+"}, {}, "heroRobotArm_3", {}},
        {{"$camelcase({group[1]}) -> a:+, b"}, {{"x", std::string("a")}, {"y", std::string("b")}}, "heroRobotArm_4", {}},
        {{"$camelcase({group[1]}) -> a:+:?, b:?, c:+:?"}, {}, "oneTwoThreeFourFive_5", {}},
        {{"$camelcase({group[1]}) -> a:?, b:+:?, c:+:?"}, {}, "oneTwo_6", {}},
        {{"$camelcase({group[1]}) -> a:+, b:+, c"}, {}, "oneTwoThreeFour_7", {}},
        {{"$camelcase({group[1]}) -> a, b"}, {}, "hero_8", {}},
        {{"$camelcase({group[1]}) -> a:?, b:?"}, {}, "XMLParserOK_9", {}},
        {{"$camelcase({group[1]}) -> a"}, {}, "1234_10", {}},
        {{"$camelcase({group[1]}) -> a:x, b:?"}, {}, "ABc_11", {}},
        {{"$camelcase({group[7]}) -> a"}, {}, "heroRobot_12", {}},
        {{"$camelcase({value}) -> a, b:+"}, {}, "hero{group[1]}Robot_13", {}},
        {{"$snakecase({group[1]}) -> a, b:+"}, {}, "One_Two_three_14", {}},
        {{"$snakecase({group[1]}) -> a, b, c:?"}, {}, "_x__y__15", {}},
        {{"$snakecase({group[1]}) -> a:+"}, {}, "a__b__16", {}},
        {{"$snakecase({group[1]}) -> a, b:1"}, {}, "one_two_three_17", {}},
        {{"$snakecase({group[1]}) -> a:0-1, b"}, {}, "one_two_three_18", {}},
        {{"$snakecase({group[1]}) -> a, a"}, {}, "one_two_19", {}},
        {{"$camelcase({group[1]}) -> value, b"}, {}, "heroRobot_20", {}},
        {{"$camelcase({group[1]}) -> a, b:+"}, {}, "heroRobotArm_21", {{"b", std::string("Arm")}}},
        {{"$camelcase({group[1]}) -> a, b:+"}, {}, "heroRobotArm_22", {{"a", std::string("villain")}}},
        {{"$camelcase({group[1]}) -> a.b, c"}, {}, "heroRobot_23", {{"a", AnyMap{{"b", std::string("hero")}}}}},
        {{"$camelcase({group[1]}) -> a, b", "$uppercase({value}) -> c"}, {}, "heroRobot_24", {}},
        {{"$snakecase({group[1]}) -> a", "$camelcase({group[1]}) -> a:?, b"}, {}, "hero_25", {}},
    };
    auto schema = makeSchema({});
    const std::regex pattern("(.+)_(\\d+)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expressions.front() + " on " + c.component);
        Seg segment("s", "(.+)_(\\d+)");
        segment.rule(expressionRule(c.expressions, c.targets));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(c.component, match, pattern));
        const auto [quiet, detailed] = bothWays([&] {
            return describe(impl.resolveSegmentParse(*segment.ptr(), c.component, "/root", c.context, schema)) +
                   " | " +
                   describe(impl.evaluateParseExpressions(*segment.ptr(), c.component, "/root", c.context, schema,
                                                          &match));
        });
        EXPECT_EQ(quiet, detailed);
    }
}

// In a walk, a rule that ran through the evaluator before a split holds the
// walk's context: the split still sees the value a greedy output must spell.
TEST_F(DirectCallsAnswerAsTheEvaluator, SplitAfterAnEvaluatedRuleInAWalk) {
    Seg name("name", "[a-zA-Z]+");
    name.rule(expressionRule({"$nosuch({value}) -> q"}))
        .rule(expressionRule({"$camelcase({value}) -> a, b:+"}, {{"x.a", std::string("a")}, {"x.b", std::string("b")}}));
    Seg lead("lead", "[a-z]+");
    lead.value("b").children({name});
    const auto schema = makeSchema({lead});
    const auto [quiet, detailed] = bothWays([&] { return describe(walk(schema, {"arm", "heroRobotArm"})); });
    EXPECT_EQ(quiet, detailed);
    EXPECT_NE(quiet.find("x:{a:\"hero\",b:\"arm\",}"), std::string::npos) << quiet;
}

TEST_F(DirectCallsAnswerAsTheEvaluator, FormatRules) {
    const std::vector<std::string> cases = {
        "$uppercase({name})", "$lowercase({a.b})", "$title({name}_{missing})", "$uppercase({n:03d})",
        "$lowercase(LITERAL)", "$uppercase()", "v_$uppercase({name})", "$up({name})",
        // Templates, calls with text around them, nested calls.
        "{name}", "v{n:03d}_{a.b}.", "{n:d}{n:5x}", "x_{missing}", "{a}", "{a.b.c}", "plain",
        "{a.b}_$lowercase({name})_{n}", "{missing}_$lowercase({name})", "$uppercase($lowercase({name})_{n})",
        "$lowercase({a.b}) -> low",
    };
    auto schema = makeSchema({});
    schema->info.functor_aliases["up"] = "uppercase";
    const AnyMap context{{"name", std::string("Shot one")}, {"a", AnyMap{{"b", std::string("MiX")}}}, {"n", 7}};
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        Seg segment("s");
        segment.ptr()->format.push_back(AnyMap{{"expressions", std::vector<std::string>{text}}});
        const auto [quiet, detailed] = bothWays(
            [&] { return describe(impl.evaluateFormatExpressions(*segment.ptr(), context, "/root", schema)); });
        EXPECT_EQ(quiet, detailed);
    }
}

// A functor registered in the registry under a built-in's uid before the
// built-in was made is the one called, both ways.
TEST(DirectCallsMendedFaults, AFunctorInABuiltInsPlaceIsCalled) {
    const std::string name = uniqueRegistryName("shouting");
    auto& registry = core::Registry::instance(name);
    const auto info = registry.getFunctorInfo("uppercase");
    ASSERT_TRUE(info);
    registry.registerFunctor(*info, [] { return std::make_shared<Shouting>(); });
    resolvers::GenericResolver::Impl impl(registry, {}, name, "");
    Seg segment("s", "[a-z]+");
    segment.rule(expressionRule({"$uppercase({value}) -> code"}));
    segment.ptr()->format.push_back(AnyMap{{"expressions", std::vector<std::string>{"$uppercase({code})"}}});
    const auto schema = makeSchema({});
    const auto parsed = impl.evaluateParseExpressions(*segment.ptr(), "abc", "/root", {}, schema, nullptr);
    EXPECT_EQ(describe(parsed), "1 [Graph evaluation completed] code='SHOUT' value='abc'");
    const auto formatted = impl.evaluateFormatExpressions(*segment.ptr(), AnyMap{{"code", std::string("x")}},
                                                          "/root", schema);
    EXPECT_EQ(formatted.output, "SHOUT");
}
