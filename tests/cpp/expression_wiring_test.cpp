/*
 * Checks the wiring that ExpressionParser derives from a list of expression texts. The test parses
 * each table row against the test registry and compares the graph's connections, inputs, outputs
 * and mode with that row's expectations. A single parser and registry serve every row, and each
 * failure message is labelled with the row's first text.
 */
#include <gtest/gtest.h>

#include <kovra/kovra.h>

#include "expression_test_functors.h"

namespace kovra {
namespace {

using Connections = std::map<std::pair<int, int>, std::pair<int, int>>;

// A Connections key is a producer as (expression index, output index), and its value is a consumer
// as (expression index, input index). For example, in "$f({x}) -> a, b" followed by "$g({b}, {a})
// -> c", b is output 1 of expression 0 and input 0 of expression 1, which gives {0,1}->{1,0}.
// Because map keys are unique, one producer output can record only one consumer.
TEST(ExpressionGraphWiring, ConnectionsInputsAndOutputs) {
    struct Case {
        std::vector<std::string> texts;
        Connections connections;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        ExpressionMode mode;
    };
    // These short aliases keep the mode column of the table compact.
    const auto P = ExpressionMode::Parse;
    const auto F = ExpressionMode::Format;
    // The expected inputs and outputs are written in ascending order, for example p, q, y rather
    // than the production order y, p, q, and EXPECT_EQ on vectors compares them in that order.
    const std::vector<Case> cases = {
        {{"$upper({name})"}, {}, {"name"}, {"output"}, F},
        {{"$split({value}) -> first, rest", "$upper({first}) -> up"},
         {{{0, 0}, {1, 0}}}, {"value"}, {"first", "rest", "up"}, P},
        // One consumer per producer output: the later reader of y replaces the earlier.
        {{"$a({x}) -> y", "$b({y}) -> p", "$c({y}) -> q"}, {{{0, 0}, {2, 0}}}, {"x"}, {"p", "q", "y"}, P},
        {{"$lower({name})", "$upper({_output})"}, {{{0, 0}, {1, 0}}}, {"name"}, {"output"}, F},
        {{"$f({x}) -> a", "$g({y})"}, {}, {"x", "y"}, {"a"}, P},
        {{"$f({x}) -> _tmp, y"}, {}, {"x"}, {"y"}, P},
        // y is read before it is produced: neither an input nor connected.
        {{"$f({y}) -> x", "$g({x}) -> y"}, {{{0, 0}, {1, 0}}}, {}, {"x", "y"}, P},
        {{"$upper($lower({name}))"}, {{{0, 0}, {1, 0}}}, {"__nested_0__", "name"}, {"output"}, F},
        {{"$f({x}) -> a", "$g({a}{a}) -> b"}, {{{0, 0}, {1, 0}}}, {"x"}, {"a", "b"}, P},
        // Every input's text counts, literals included: {true} names true.
        {{"$f({true}, {42}, {2.5}) -> a"}, {}, {"true"}, {"a"}, P},
        // Every earlier producer of a name gets its own connection.
        {{"$f({x}) -> a", "$g({x}) -> a", "$h({a}) -> b"},
         {{{0, 0}, {2, 0}}, {{1, 0}, {2, 0}}}, {"x"}, {"a", "b"}, P},
        {{"$f({x}) -> a, b", "$g({b}, {a}) -> c"}, {{{0, 0}, {1, 1}}, {{0, 1}, {1, 0}}}, {"x"},
         {"a", "b", "c"}, P},
        {{"$f({x}) -> , b"}, {}, {"x"}, {"b"}, P},
        {{"$f({x}) -> :?, b"}, {}, {"x"}, {"", "b"}, P},
        {{}, {}, {}, {"output"}, F},
    };
    testing::TestRegistry functors;
    core::ExpressionParser parser(functors.registry, {});
    for (const auto& c : cases) {
        const KovraExpressionGraph graph = parser.parseExpressions(c.texts);
        // The empty row has no first text, so it is labelled "(empty)" instead.
        const std::string label = c.texts.empty() ? "(empty)" : c.texts.front();
        EXPECT_EQ(graph.connections, c.connections) << label;
        EXPECT_EQ(graph.inputs, c.inputs) << label;
        EXPECT_EQ(graph.outputs, c.outputs) << label;
        EXPECT_EQ(graph.mode, c.mode) << label;
    }
}

}  // namespace
}  // namespace kovra
