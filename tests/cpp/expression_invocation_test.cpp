/*
 * Tests the single-expression entry points evaluateParseExpression and evaluateFormatExpression on
 * hand-built expressions. The fixture registers three LambdaFunctors under test names (one that
 * throws on both sides, one that always yields ABC, one whose format refuses with a partial
 * result) and keeps pointers to them for inspecting their calls. The tests cover the __identity__
 * path, the exact failure messages for unknown, unregistered and throwing functors, raw texts of
 * the TEMPLATE:...|FUNCTOR:... form, and how global, per-functor and caller variables reach the
 * context a functor sees.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <kovra/kovra.h>

#include "expression_test_functors.h"

namespace kovra {
namespace {

using testing::LambdaFunctor;

class ExpressionInvocationTest : public ::testing::Test {
protected:
    ExpressionInvocationTest() {
        thrower = testing::registerFunctor(
            functors.registry, "thrower",
            std::make_shared<LambdaFunctor>(
                [](const auto&, const auto&, const auto&) -> ParseResult {
                    throw std::runtime_error("boom");
                },
                [](const auto&, const auto&) -> FormatResult { throw std::runtime_error("boom"); }));
        fixed = testing::registerFunctor(
            functors.registry, "fixed",
            std::make_shared<LambdaFunctor>(
                [](const auto&, const auto& outputs, const auto&) {
                    return testing::parsedAs(outputs, {"ABC"});
                },
                [](const auto&, const auto&) {
                    FormatResult result = testing::formattedAs("ABC");
                    result.message = "functor message";
                    result.matches = {"ABC", "abc"};
                    return result;
                }));
        refusing = testing::registerFunctor(
            functors.registry, "refusing",
            std::make_shared<LambdaFunctor>(
                [](const auto&, const auto&, const auto&) { return ParseResult{}; },
                [](const auto&, const auto&) {
                    // Fails with its own message, a partial output and one match; the tests expect
                    // all three to pass through unchanged.
                    return FormatResult{false, "refused", "partial", {"m"}};
                }));
    }
    // Sets functor_name, raw and functor_info separately, so a test can alter the info alone and
    // see which of them the evaluator uses.
    KovraExpression call(const std::string& functor, const std::string& raw,
                         ExpressionMode mode = ExpressionMode::Format) {
        KovraExpression e;
        e.raw = raw;
        e.functor_name = functor;
        e.functor_info = functors.registry.getFunctorInfo(functor);
        e.mode = mode;
        return e;
    }
    ParseResult parse(const KovraExpression& e, const std::vector<InputValue>& inputs,
                      const FunctorContext& context = {}, const KovraConfig& config = {}) {
        return evaluator.evaluateParseExpression(e, inputs, context, config);
    }
    FormatResult format(const KovraExpression& e, const std::vector<InputValue>& inputs = {},
                        const FunctorContext& context = {}, const KovraConfig& config = {}) {
        return evaluator.evaluateFormatExpression(e, inputs, context, config);
    }

    testing::TestRegistry functors;
    // Declared after functors, and members initialise in declaration order, so the registry exists
    // before the evaluator is bound to it.
    core::ExpressionEvaluator evaluator{functors.registry};
    std::shared_ptr<LambdaFunctor> thrower, fixed, refusing;
};

TEST_F(ExpressionInvocationTest, EvaluatorKeepsTheRegistryItWasMadeWith) {
    EXPECT_EQ(&evaluator.registry, &functors.registry);
}

// Outputs take inputs by position, with no functor info needed: "t" goes to a, the int 5 leaves b
// empty, and c and a2 have no input, yet all four names appear.
TEST_F(ExpressionInvocationTest, IdentityCopiesTextInputsByPosition) {
    KovraExpression identity;
    identity.functor_name = "__identity__";
    identity.functor_outputs = {{"a", {}}, {"b", {}}, {"c", {}}, {"a2", {}}};
    const ParseResult result = parse(identity, {std::string("t"), 5});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "");
    ASSERT_EQ(result.outputs.size(), 4u);
    EXPECT_EQ(std::any_cast<std::string>(result.outputs.at("a").value), "t");
    EXPECT_FALSE(result.outputs.at("b").value.has_value());  // a number is no text
    EXPECT_FALSE(result.outputs.at("c").value.has_value());  // more outputs than inputs
    EXPECT_FALSE(result.outputs.at("a").is_ambiguous);

    // Two outputs share the name x, so the second input overwrites the first.
    identity.functor_outputs = {{"x", {}}, {"x", {}}};
    EXPECT_EQ(std::any_cast<std::string>(
                  parse(identity, {std::string("first"), std::string("second")}).outputs.at("x").value),
              "second");
}

TEST_F(ExpressionInvocationTest, FailureMessages) {
    KovraExpression unknown = call("missing", "$missing(x)");
    EXPECT_EQ(parse(unknown, {}).message, "No functor information for expression: $missing(x)");
    EXPECT_EQ(format(unknown).message, "No functor information for expression: $missing(x)");

    KovraExpression unregistered = call("echo", "$echo(x)");
    // The info stays present but its uid points at nothing registered, so instantiation fails, and
    // the message uses the info's name.
    unregistered.functor_info->uid = "test.gone";
    unregistered.functor_info->name = "Gone";
    EXPECT_EQ(parse(unregistered, {}).message, "Could not instantiate functor: Gone");
    EXPECT_EQ(format(unregistered).message, "Could not instantiate functor: Gone");

    // Exceptions are caught and reported with the side (read or write), the functor_name and the
    // exception text, leaving the format output empty.
    const ParseResult read = parse(call("thrower", "$thrower(x)", ExpressionMode::Parse), {});
    EXPECT_FALSE(read.success);
    EXPECT_EQ(read.message, "Error executing read functor thrower: boom");
    const FormatResult write = format(call("thrower", "$thrower(x)"));
    EXPECT_FALSE(write.success);
    EXPECT_EQ(write.message, "Error executing write functor thrower: boom");
    EXPECT_TRUE(write.output.empty());

    // A functor's own result passes through unchanged.
    const FormatResult refused = format(call("refusing", "$refusing()"));
    EXPECT_EQ(refused.message, "refused");
    EXPECT_EQ(refused.output, "partial");
    EXPECT_EQ(refused.matches, std::vector<std::string>{"m"});
    const FormatResult plain = format(call("fixed", "$fixed()"));
    EXPECT_EQ(plain.message, "functor message");
    EXPECT_EQ(plain.matches, (std::vector<std::string>{"ABC", "abc"}));
}

TEST_F(ExpressionInvocationTest, TemplateExpressions) {
    struct Case {
        std::string raw;
        AnyMap context;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"TEMPLATE:v{_output}_x|FUNCTOR:$fixed()", {}, "vABC_x"},
        {"TEMPLATE:{_output}_{shot}|FUNCTOR:$fixed()", {{"shot", std::string("010")}}, "ABC_010"},
        {"TEMPLATE:{_output}|FUNCTOR:$fixed()", {{"_output", std::string("mine")}}, "mine"},
        {"TEMPLATE:{_output}{a}{z}|FUNCTOR:$fixed()",
         {{"_output", 3}, {"a", std::string("{_output}")}, {"z", std::string("Z")}}, "ABC{_output}Z"},
        {"TEMPLATE:{A}{_output}|FUNCTOR:$fixed()", {{"A", std::string("{_output}")}}, "ABCABC"},
        {"TEMPLATE:{n}{missing}|FUNCTOR:$fixed()", {{"n", 5}}, "{n}{missing}"},
        {"TEMPLATE:{_output}|FUNCTOR:anything after the marker", {}, "ABC"},
    };
    // raw holds the template and the call; the call's output fills {_output}, and other references
    // come from the context. A context _output that is text wins (mine), while the int 3 does not.
    // a's inserted {_output} stays because _output was filled before it, while A sorts before _
    // and fills first, giving ABCABC. The int n is not filled here, and whatever follows FUNCTOR:
    // is ignored.
    for (const auto& c : cases) {
        KovraExpression e = call("fixed", c.raw);
        // Clearing the name shows that the template path reaches the functor through functor_info
        // alone.
        e.functor_name.clear();
        FunctorContext context;
        context.context = c.context;
        const FormatResult result = format(e, {}, context);
        EXPECT_TRUE(result.success) << c.raw;
        EXPECT_EQ(result.message, "Template formatted successfully") << c.raw;
        EXPECT_EQ(result.output, c.output) << c.raw;
        // fixed's format sets two matches, yet the template result carries none.
        EXPECT_TRUE(result.matches.empty()) << c.raw;
    }
}

TEST_F(ExpressionInvocationTest, TemplateFailures) {
    // A missing |FUNCTOR: part, an extra '|', and FUNCTOR without ':' are each expected to give
    // the same format error.
    const std::vector<std::pair<std::string, std::string>> invalid = {
        {"TEMPLATE:{_output}", "Invalid template expression format"},
        {"TEMPLATE:a|b{_output}|FUNCTOR:$fixed()", "Invalid template expression format"},
        {"TEMPLATE:{_output}|FUNCTOR", "Invalid template expression format"},
    };
    for (const auto& [raw, message] : invalid) {
        EXPECT_EQ(format(call("fixed", raw)).message, message) << raw;
    }
    // Template-path messages differ from the plain ones: they carry no expression text or functor
    // name, and a thrown error is reported as a template error.
    EXPECT_EQ(format(call("missing", "TEMPLATE:{_output}|FUNCTOR:$missing()")).message,
              "No functor information for template expression");
    KovraExpression gone = call("fixed", "TEMPLATE:{_output}|FUNCTOR:$fixed()");
    gone.functor_info->uid = "test.gone";
    EXPECT_EQ(format(gone).message, "Could not instantiate functor");
    const FormatResult refused = format(call("refusing", "TEMPLATE:x{_output}|FUNCTOR:$refusing()"));
    EXPECT_EQ(refused.message, "refused");
    EXPECT_EQ(refused.output, "partial");
    EXPECT_EQ(format(call("thrower", "TEMPLATE:{_output}|FUNCTOR:$thrower()")).message,
              "Template error: boom");
}

TEST_F(ExpressionInvocationTest, FunctorVariablesLayerGlobalFunctorAndCaller) {
    KovraConfig config;
    // Per-key precedence is global, then the functor's entry keyed by uid, then the caller's
    // variables; a later layer replaces the whole value of a key.
    config.global_variables = {{"k", std::string("1")}, {"g", std::string("global")},
                               {"m", AnyMap{{"a", 1}}}};
    config.functor_variables = {{"test.fixed", AnyMap{{"k", std::string("2")}, {"m", AnyMap{{"b", 2}}}}},
                                {"test.echo", std::string("not a map")}};
    FunctorContext caller;
    caller.context = {{"shot", std::string("010")}};
    caller.parent = "/mnt/show";
    caller.segment = "shot";
    caller.variables = {{"k", std::string("3")}};

    // Runs a format and returns the context the functor recorded on that call.
    const auto seen = [&](const KovraExpression& e) {
        format(e, {}, caller, config);
        return std::static_pointer_cast<LambdaFunctor>(functors.registry.getFunctor(e.functor_info->uid))
            ->last_context;
    };
    FunctorContext got = seen(call("fixed", "$fixed()"));
    EXPECT_EQ(std::any_cast<std::string>(got.variables.at("k")), "3");
    EXPECT_EQ(std::any_cast<std::string>(got.variables.at("g")), "global");
    // Same key: the whole value is replaced, maps are not merged.
    EXPECT_EQ(std::any_cast<AnyMap>(got.variables.at("m")).count("a"), 0u);
    EXPECT_EQ(std::any_cast<std::string>(got.context.at("shot")), "010");
    EXPECT_EQ(got.parent, "/mnt/show");
    EXPECT_EQ(got.segment, "shot");

    caller.variables.clear();
    // With no caller variables, the functor entry's k=2 replaces the global 1.
    EXPECT_EQ(std::any_cast<std::string>(seen(call("fixed", "$fixed()")).variables.at("k")), "2");
    // An entry that is no map is ignored.
    EXPECT_EQ(std::any_cast<std::string>(seen(call("echo", "$echo()")).variables.at("k")), "1");
    // Without schema variables the functor sees the caller's variables alone.
    caller.variables = {{"only", std::string("mine")}};
    const FunctorContext bare = [&] {
        // An empty config adds nothing, so only the caller's single variable arrives, while parent
        // is still passed along.
        format(call("echo", "$echo()"), {}, caller, KovraConfig{});
        return functors.echo->last_context;
    }();
    EXPECT_EQ(bare.variables.size(), 1u);
    EXPECT_EQ(bare.parent, "/mnt/show");
}

}  // namespace
}  // namespace kovra
