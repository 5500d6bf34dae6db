/*
 * Tests core::ExpressionEvaluator on graphs that are either parsed from texts or built by hand
 * from KovraExpression values with explicit connections. The fixture builds expressions directly
 * from a TestRegistry's functor info, evaluates them with a FunctorContext carrying context and
 * variables, and reads outputs back as text. The tests cover execution order from the connection
 * map (cycles, bad indices, a first-in first-out ready queue), stopping at the first failing
 * expression, which names reach the result, and how globals, caller variables and context layer
 * into reference filling. They also check how produced values fill later texts, and that a free
 * helper fills many references in one pass while keeping key order.
 */
#include <gtest/gtest.h>

#include <kovra/kovra.h>

#include "expression_test_functors.h"

namespace kovra {
namespace {

using testing::LambdaFunctor;

// A dynamic input keeps its raw text as its value, so the evaluator fills references in that text;
// a static input carries a typed InputValue that reaches the functor as stored.
ExpressionInput dynamicInput(const std::string& text) { return ExpressionInput{text, text, true}; }
ExpressionInput staticInput(const std::string& raw, InputValue value) {
    return ExpressionInput{raw, std::move(value), false};
}

// Returns marker strings instead of throwing, so a missing output or a non-text value shows up in
// the failure message rather than aborting the test.
std::string textOf(const ParseResult& result, const std::string& name) {
    const auto found = result.outputs.find(name);
    if (found == result.outputs.end()) return "<absent>";
    const auto* text = std::any_cast<std::string>(&found->second.value);
    return text ? *text : "<not text>";
}

class ExpressionEvaluatorTest : public ::testing::Test {
protected:
    // Builds an expression without the parser: raw is a placeholder, functor_info comes from the
    // registry, and each output name is mirrored into functor_outputs with no options, so outputs
    // and functor_outputs stay in step.
    KovraExpression expression(const std::string& functor, std::vector<ExpressionInput> inputs,
                               std::vector<std::string> outputs,
                               ExpressionMode mode = ExpressionMode::Parse) {
        KovraExpression e;
        e.raw = "$" + functor + "(...)";
        e.functor_info = functors.registry.getFunctorInfo(functor);
        e.inputs = std::move(inputs);
        for (const auto& name : outputs) e.functor_outputs.push_back({name, {}});
        e.outputs = std::move(outputs);
        e.mode = mode;
        return e;
    }
    // A fresh parser with no aliases on each call, so tests share only the registry.
    KovraExpressionGraph parse(const std::vector<std::string>& texts) {
        return core::ExpressionParser(functors.registry, {}).parseExpressions(texts);
    }
    // The config defaults to empty, so no global or per-functor variables apply unless a test
    // passes them.
    ParseResult evaluate(const KovraExpressionGraph& graph, const AnyMap& context = {},
                         const AnyMap& variables = {}, const KovraConfig& config = {}) {
        FunctorContext call;
        call.context = context;
        call.variables = variables;
        return core::ExpressionEvaluator(functors.registry).evaluateGraph(graph, call, config);
    }
    ParseResult evaluate(const std::vector<std::string>& texts, const AnyMap& context = {}) {
        return evaluate(parse(texts), context);
    }
    // A functor that logs its name on every call and echoes its inputs.
    void addLogged(const std::string& name) {
        // The echo's own on_parse is copied into echo_parse before it is replaced, so the wrapper
        // logs and then delegates; calling functor->on_parse from inside the lambda would call the
        // wrapper itself and never end.
        auto functor = testing::makeEcho();
        const auto echo_parse = functor->on_parse;
        functor->on_parse = [this, name, echo_parse](const auto& inputs, const auto& outputs,
                                                     const auto& context) {
            log.push_back(name);
            return echo_parse(inputs, outputs, context);
        };
        testing::registerFunctor(functors.registry, name, functor);
    }

    testing::TestRegistry functors;
    // Records the call order of functors added through addLogged; a test clears it before reusing
    // it.
    std::vector<std::string> log;
};

TEST_F(ExpressionEvaluatorTest, EmptyGraphSucceeds) {
    // An empty graph is a success with no outputs, not an error.
    const ParseResult result = evaluate(KovraExpressionGraph{});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Empty graph");
    EXPECT_TRUE(result.outputs.empty());
}

TEST_F(ExpressionEvaluatorTest, OrderFailures) {
    KovraExpressionGraph mutual;
    mutual.expressions = {expression("echo", {dynamicInput("{a}")}, {"a"}),
                          expression("echo", {dynamicInput("{b}")}, {"b"})};
    mutual.outputs = {"a", "b"};
    // Each connection maps (producer expression, output) to (consumer expression, input); these
    // two entries make 0 and 1 depend on each other.
    mutual.connections = {{{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}};
    KovraExpressionGraph self = mutual;
    self.connections = {{{0, 0}, {0, 0}}};
    KovraExpressionGraph beyond = mutual;
    beyond.connections = {{{0, 0}, {5, 0}}};
    KovraExpressionGraph negative = mutual;  // adds no edge and runs
    negative.connections = {{{-1, 0}, {1, 0}}};

    for (const auto* graph : {&mutual, &self}) {
        const ParseResult result = evaluate(*graph);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "Circular dependencies detected in expression graph");
        EXPECT_TRUE(result.outputs.empty());
    }
    // Both cycles are refused before any functor is called, so the echo never ran.
    EXPECT_EQ(functors.echo->parse_calls, 0);
    // Consumer index 5 lies past the two expressions and yields a different message from a cycle.
    EXPECT_EQ(evaluate(beyond).message, "Error determining execution order");
    EXPECT_TRUE(evaluate(negative).success);
}

TEST_F(ExpressionEvaluatorTest, RunsInKahnOrderWithAFifoQueue) {
    // With no connections, every in-degree is zero and the four expressions run in list order.
    for (const char* name : {"w", "x", "y", "z"}) addLogged(name);
    KovraExpressionGraph graph;
    graph.expressions = {expression("w", {}, {"a"}), expression("x", {}, {"b", "c"}),
                         expression("y", {}, {"d"}), expression("z", {}, {"e"})};
    EXPECT_TRUE(evaluate(graph).success);
    EXPECT_EQ(log, (std::vector<std::string>{"w", "x", "y", "z"}));

    // 1 and 2 feed 0: 0 becomes ready after 3 was queued. Two outputs of 1
    // wired to 0 make one edge.
    log.clear();
    // In-degrees become 0:2 (the two 1→0 wires count once), 1:0, 2:0, 3:0, so the queue starts as
    // 1, 2, 3; finishing 1 and then 2 brings 0 to zero, and it is appended after 3, giving x, y,
    // z, w.
    graph.connections = {{{1, 0}, {0, 0}}, {{1, 1}, {0, 1}}, {{2, 0}, {0, 2}}};
    EXPECT_TRUE(evaluate(graph).success);
    EXPECT_EQ(log, (std::vector<std::string>{"x", "y", "z", "w"}));
}

TEST_F(ExpressionEvaluatorTest, TheFirstFailingExpressionEndsTheEvaluation) {
    // Its parse side returns a result with only a message set, which the test expects to count as
    // a failure; its format side fails explicitly.
    auto failing = std::make_shared<LambdaFunctor>(
        [](const auto&, const auto&, const auto&) {
            ParseResult result;
            result.message = "cannot read";
            return result;
        },
        [](const auto&, const auto&) { return FormatResult{false, "cannot write", "", {}}; });
    testing::registerFunctor(functors.registry, "failing", failing);

    // Expression 2 fails on the read side, so the run stops: no outputs are kept, the f expression
    // at index 3 is never called, and the message names the side and the index.
    const ParseResult read = evaluate({"$echo(a) -> x", "$echo(b) -> y", "$failing(c) -> z", "$f(d) -> w"});
    EXPECT_FALSE(read.success);
    EXPECT_EQ(read.message, "Failed to evaluate read expression 2: cannot read");
    EXPECT_TRUE(read.outputs.empty());
    EXPECT_EQ(std::static_pointer_cast<LambdaFunctor>(functors.registry.getFunctor("f"))->parse_calls, 0);

    // Without an arrow the text is a write expression, so the format side's message is used; an
    // unknown functor fails only at evaluation, with the lookup message appended.
    EXPECT_EQ(evaluate({"$failing(c)"}).message, "Failed to evaluate write expression 0: cannot write");
    EXPECT_EQ(evaluate({"$nosuch(x)"}).message,
              "Failed to evaluate write expression 0: No functor information for expression: $nosuch(x)");
}

TEST_F(ExpressionEvaluatorTest, OutputsAreTheGraphOutputsAndLaterExpressionsWin) {
    // Only graph outputs appear in the result: _hidden is left out, so there is one output, and of
    // the two writers of x the later one in the list wins.
    const ParseResult result = evaluate({"$echo(one) -> x, _hidden", "$echo(two) -> x"});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Graph evaluation completed");
    EXPECT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(textOf(result, "x"), "two");

    // Whatever the execution order: here 1 runs before 0.
    KovraExpressionGraph reversed;
    reversed.expressions = {expression("echo", {staticInput("one", std::string("one"))}, {"x"}),
                            expression("echo", {staticInput("two", std::string("two"))}, {"x"})};
    reversed.outputs = {"x"};
    // This wire makes 1 run before 0, yet x still comes from expression 1: the winner follows list
    // position, not run order.
    reversed.connections = {{{1, 0}, {0, 0}}};
    EXPECT_EQ(textOf(evaluate(reversed), "x"), "two");
}

TEST_F(ExpressionEvaluatorTest, VariablesFlattenWithCallerAndContextPrecedence) {
    KovraConfig config;
    // Globals of several types check which ones fill references; echo joins its inputs with '|'.
    config.global_variables = {{"project", std::string("abc")},
                               {"n", 5},
                               {"flag", true},
                               {"ratio", 0.5},
                               {"nested", AnyMap{{"x", std::string("1")}}}};
    const auto graph = parse({"$echo({project}_{n}, {flag}, {ratio}, {nested.x}, {missing}) -> out"});
    // Only the text and integer globals are filled (n becomes 5), nested.x reaches into the map,
    // and the bool, the double and the unknown name stay as written.
    EXPECT_EQ(textOf(evaluate(graph, {}, {}, config), "out"), "abc_5|{flag}|{ratio}|1|{missing}");
    // A context value for project replaces the global one in the filled text.
    EXPECT_EQ(textOf(evaluate(graph, {{"project", std::string("xyz")}}, {}, config), "out"),
              "xyz_5|{flag}|{ratio}|1|{missing}");

    // Schema globals, then the caller's variables, then the caller's context.
    const auto k = parse({"$echo({k}) -> out"});
    config.global_variables = {{"k", std::string("global")}};
    const AnyMap variables = {{"k", std::string("variable")}};
    const AnyMap context = {{"k", std::string("context")}};
    EXPECT_EQ(textOf(evaluate(k, {}, {}, config), "out"), "global");
    EXPECT_EQ(textOf(evaluate(k, {}, variables, config), "out"), "variable");
    EXPECT_EQ(textOf(evaluate(k, context, variables, config), "out"), "context");
    // A value that is no text or integer leaves an earlier one in place.
    EXPECT_EQ(textOf(evaluate(k, {{"k", 2.5}}, variables, config), "out"), "variable");

    // Static inputs pass as stored.
    KovraExpressionGraph fixed;
    // Static values skip filling: {k} stays literal even though k is set, and 4 stays an int, as
    // the holds_alternative check confirms.
    fixed.expressions = {expression("echo", {staticInput("{k}", std::string("{k}")),
                                             staticInput("{4}", 4)},
                                    {"out"})};
    fixed.outputs = {"out"};
    EXPECT_EQ(textOf(evaluate(fixed, context), "out"), "{k}|4");
    EXPECT_TRUE(std::holds_alternative<int>(functors.echo->last_inputs.at(1)));
}

TEST_F(ExpressionEvaluatorTest, FillingFollowsKeyOrder) {
    const auto graph = parse({"$echo({a}, {b}) -> out"});
    // Keys fill in map order, a before b: a inserts {b}, which b then fills, giving x|x; in the
    // next case b's value {a} arrives after a has finished, so it stays.
    EXPECT_EQ(textOf(evaluate(graph, {{"a", std::string("{b}")}, {"b", std::string("x")}}), "out"),
              "x|x");
    EXPECT_EQ(textOf(evaluate(graph, {{"a", std::string("x")}, {"b", std::string("{a}")}}), "out"),
              "x|{a}");
    // A value is not searched again for its own key.
    EXPECT_EQ(textOf(evaluate(graph, {{"a", std::string("{a}{a}")}}), "out"), "{a}{a}|{b}");
}

TEST_F(ExpressionEvaluatorTest, FormatResultsFeedLaterExpressionsAsOutput) {
    // The first text has no arrow, so its value becomes _output; the second reads it, wraps it in
    // brackets and uppercases it, and the graph's result is named output.
    const ParseResult result = evaluate({"$lowercase({name})", "$uppercase(<{_output}>)"},
                                        {{"name", std::string("MiXed")}});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(textOf(result, "output"), "<MIXED>");

    // A hand-wired input whose text does not name the producer's value takes
    // the wired text whole; a format producer's value is its "output".
    KovraExpressionGraph wired;
    wired.expressions = {expression("echo", {staticInput("a", std::string("a"))}, {},
                                    ExpressionMode::Format),
                         expression("echo", {dynamicInput("{zzz}")}, {"out"})};
    wired.outputs = {"out"};
    // Output 0 of expression 0 is wired to input 0 of expression 1; {zzz} names nothing, yet out
    // is the producer's a.
    wired.connections = {{{0, 0}, {1, 0}}};
    EXPECT_EQ(textOf(evaluate(wired), "out"), "a");
}

// The wiring keeps one consumer per produced value; the evaluator still gives
// every reader the value, inside the reader's own text.
class ExpressionEvaluatorMendedFaults : public ExpressionEvaluatorTest {};

TEST_F(ExpressionEvaluatorMendedFaults, EveryReaderOfAProducedNameReceivesIt) {
    const AnyMap x = {{"x", std::string("abc")}};
    // y has two readers; both p and q are expected to get ABC.
    const ParseResult two = evaluate({"$upper({x}) -> y", "$echo({y}) -> p", "$echo({y}) -> q"}, x);
    EXPECT_EQ(textOf(two, "p"), "ABC");
    EXPECT_EQ(textOf(two, "q"), "ABC");

    // 1 is wired to nothing that 2 needs, yet 2 must run after it.
    const ParseResult unwired = evaluate(
        {"$upper({x}) -> y", "$echo({y}) -> z", "$echo({z}) -> w", "$echo({z}) -> v"}, x);
    // The chain is y=ABC, then z=echo(y)=ABC, and both w and v read z.
    EXPECT_EQ(textOf(unwired, "w"), "ABC");
    EXPECT_EQ(textOf(unwired, "v"), "ABC");

    // Chained format texts: each reads the latest earlier "_output".
    const ParseResult chained = evaluate(
        {"$lowercase({name})", "$echo(<{_output}>)", "$uppercase({_output})"},
        {{"name", std::string("MiXed")}});
    // Trace: lowercase gives mixed, echo wraps it as <mixed>, and uppercase gives <MIXED>.
    EXPECT_EQ(textOf(chained, "output"), "<MIXED>");
}

TEST_F(ExpressionEvaluatorMendedFaults, ProducedValuesFillTheirReferenceInsideTheText) {
    const AnyMap context = {{"v", std::string("ab_cd")}, {"first", std::string("VAR")},
                            {"other", std::string("o")}, {"y", std::string("q")}};
    const ParseResult joined =
        evaluate({"$split({v}) -> first, second", "$echo({second}-{first}/{other}) -> out"}, context);
    EXPECT_EQ(textOf(joined, "out"), "cd-ab/o");  // produced first hides the variable first
    // The embedded call becomes a nested expression, and its placeholder is filled inside the
    // surrounding text: x_ + Q + _z.
    EXPECT_EQ(textOf(evaluate({"$echo(x_$upper({y})_z) -> out"}, context), "out"), "x_Q_z");
    // The outer echo has no arrow, so its result is the graph's output, holding the inner
    // lowercase result between brackets.
    EXPECT_EQ(textOf(evaluate({"$echo(<$lowercase({first})>)"}, context), "output"), "<var>");

    // A produced value that is no text leaves the reference to the variables.
    auto number = std::make_shared<LambdaFunctor>(
        [](const auto&, const std::vector<FunctorOutput>& outputs, const auto&) {
            ParseResult result;
            result.success = true;
            // Writes the int 7 to every requested output, so every reader meets a value that is
            // not text.
            for (const auto& output : outputs) result.outputs[output.name] = ResolvedValue{7, false};
            return result;
        },
        [](const auto&, const auto&) { return FormatResult{}; });
    testing::registerFunctor(functors.registry, "number", number);
    // first holds 7, so {first} falls back to the context value VAR.
    EXPECT_EQ(textOf(evaluate({"$number(x) -> first", "$echo({first}) -> out"}, context), "out"), "VAR");
    // echo writes first='t' and then number writes 7; the reference is expected to keep 't',
    // taking neither 7 nor VAR.
    EXPECT_EQ(textOf(evaluate({"$echo(t) -> first", "$number(x) -> first", "$echo({first}) -> out"},
                              context),
                     "out"),
              "t");
}

TEST_F(ExpressionEvaluatorMendedFaults, DeeplyNestedInputTextsEvaluate) {
    KovraExpressionGraph graph;
    // 2^19 = 524288 opening braces around x; only the innermost {x} is a reference, so the output
    // is exactly two characters shorter.
    const std::string deep = std::string(1 << 19, '{') + "x" + std::string(1 << 19, '}');
    graph.expressions = {expression("echo", {dynamicInput(deep)}, {"out"})};
    graph.outputs = {"out"};
    const ParseResult result = evaluate(graph, {{"x", std::string("X")}});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(textOf(result, "out").size(), deep.size() - 2);  // {x} became X
}

// Found by fuzzing the expression engine. What one expression writes to
// "out", its references filled from the context.
std::string filled(const std::string& expression, const AnyMap& context) {
    // A registry of built-in functors only and an empty config; the test fails if the evaluation
    // fails, and the helper returns <missing> if no output named out exists.
    core::Registry registry("expression-fuzz-findings");
    core::ExpressionParser parser(registry, {});
    FunctorContext call;
    call.context = context;
    const ParseResult result =
        core::ExpressionEvaluator(registry).evaluateGraph(parser.parseExpressions({expression}), call, {});
    EXPECT_TRUE(result.success) << result.message;
    const auto out = result.outputs.find("out");
    if (out == result.outputs.end()) return "<missing>";
    return std::any_cast<std::string>(out->second.value);
}

// Filling a reference once moved the rest of the text once per occurrence:
// a value holding many references to a later key took minutes.
TEST(ExpressionFuzzFindings, ManyReferencesFillInOnePass) {
    std::string many;
    std::string expected;
    // 200000 references of three characters each; each becomes xy, so the result is 400000
    // characters.
    for (int i = 0; i < 200000; ++i) {
        many += "{b}";
        expected += "xy";
    }
    EXPECT_EQ(filled("$lowercase({a}) -> out", {{"a", many}, {"b", std::string("xy")}}), expected);
}

// The one-pass fill keeps the order of searches: every occurrence, resuming
// after the inserted value, later keys searching inserted values again.
TEST(ExpressionFuzzFindings, OnePassFillKeepsTheSearchOrder) {
    const struct {
        const char* text;
        AnyMap context;
        const char* expected;
    } cases[] = {
        {"{a}{b}", {{"a", std::string("{b}")}, {"b", std::string("x")}}, "xx"},
        {"{a}_{a}", {{"a", std::string("{a}")}}, "{a}_{a}"},
        {"{{a}}", {{"a", std::string("b")}, {"b", std::string("c")}}, "c"},
        {"{a}{a}", {{"a", std::string("{a")}}, "{a{a"},
        {"{a}a}", {{"a", std::string("{")}}, "{a}"},
        {"{b}{a}", {{"a", std::string("")}, {"b", std::string("{a}")}}, "{a}"},
    };
    // Traces: in {a}a} with a="{", the filled {a} becomes { and the search resumes after it, so
    // the {a} this forms is not filled again; in {b}{a} with a empty, a runs first and erases {a},
    // then b inserts {a}, which stays because a is already done.
    for (const auto& c : cases)
        EXPECT_EQ(filled(std::string("$lowercase(") + c.text + ") -> out", c.context), c.expected) << c.text;
}

}  // namespace
}  // namespace kovra
