// Cases found by fuzzing the expression engine.
#include <gtest/gtest.h>

#include <kovra/kovra.h>

namespace kovra {
namespace {

std::string filled(const std::string& expression, const AnyMap& context) {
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
    for (const auto& c : cases)
        EXPECT_EQ(filled(std::string("$lowercase(") + c.text + ") -> out", c.context), c.expected) << c.text;
}

}  // namespace
}  // namespace kovra
