/*
 * Tests core::ExpressionParser, which turns expression texts into a KovraExpressionGraph of
 * expressions, inputs, outputs and connections. Table cases pin down how a text is classified
 * (parse mode with an arrow, format mode, or a template around a call), how arguments are split
 * and typed as literals or dynamic references, which variable names a text exposes, and how output
 * options are read. They also cover how nested calls become separate expressions wired through
 * placeholders. A plain restatement of the naming rules is compared with the parser on random
 * texts, and later tests check that very long or deeply braced texts parse as short ones do.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>
#include <set>

#include <kovra/kovra.h>

#include "expression_test_functors.h"

namespace kovra {
namespace {

using core::ExpressionParser;

// A compact picture of an input: "raw=value" with the value's kind, and '*'
// for dynamic inputs.
std::string describe(const ExpressionInput& input) {
    std::string value;
    // The variant index is read as 0 text, 1 int, 2 double, and anything else bool; std::get
    // throws if a value does not match that reading.
    switch (input.value.index()) {
    case 0: value = "s:" + std::get<std::string>(input.value); break;
    case 1: value = "i:" + std::to_string(std::get<int>(input.value)); break;
    case 2: value = "d:" + functors::inputToString(input.value); break;
    default: value = std::get<bool>(input.value) ? "b:true" : "b:false"; break;
    }
    return (input.is_dynamic ? "*" : "") + input.raw + "=" + value;
}

std::vector<std::string> describe(const std::vector<ExpressionInput>& inputs) {
    std::vector<std::string> described;
    for (const auto& input : inputs) described.push_back(describe(input));
    return described;
}

class ExpressionParserTest : public ::testing::Test {
protected:
    KovraExpressionGraph parse(const std::vector<std::string>& texts,
                               const std::map<std::string, std::string>& aliases = {}) {
        ExpressionParser parser(functors.registry, aliases);
        return parser.parseExpressions(texts);
    }
    // Expects exactly one expression and takes the last; with none it returns a default
    // expression, so the caller's checks fail instead of reading past the end.
    KovraExpression parseOne(const std::string& text) {
        const auto graph = parse({text});
        EXPECT_EQ(graph.expressions.size(), 1u) << text;
        return graph.expressions.empty() ? KovraExpression{} : graph.expressions.back();
    }
    testing::TestRegistry functors;
};

TEST_F(ExpressionParserTest, FormsOfExpressionTexts) {
    struct Case {
        std::string text;
        ExpressionMode mode;
        std::string functor_name;
        std::string raw;  // empty: the text itself
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    };
    const auto P = ExpressionMode::Parse;
    const auto F = ExpressionMode::Format;
    // The first '->' in the raw text splits it, even inside quotes, so a -> b -> c keeps "b -> c"
    // as one output; a left side that is not a call as a whole, including one with leading spaces,
    // goes to __identity__ as its single input.
    const std::vector<Case> cases = {
        {"{value} -> a", P, "__identity__", "", {"*{value}=s:{value}"}, {"a"}},
        {"$upper({name}) -> NAME", P, "upper", "", {"*{name}=s:{name}"}, {"NAME"}},
        {"a->b", P, "__identity__", "", {"a=s:a"}, {"b"}},
        {"a -> b -> c", P, "__identity__", "", {"a=s:a"}, {"b -> c"}},
        // The arrow inside quotes still decides the mode and the cut.
        {"$f('a->b')", P, "__identity__", "", {"$f('a=s:$f('a"}, {"b')"}},
        // Leading spaces keep the left side from being a call as a whole.
        {"  $f(x) -> y", P, "__identity__", "", {"$f(x)=s:$f(x)"}, {"y"}},
        {"$f(x) ->", P, "f", "", {"x=s:x"}, {}},
        {"$f(x) -> y", P, "f", "", {"x=s:x"}, {"y"}},
        {"$upper({name})", F, "upper", "", {"*{name}=s:{name}"}, {}},
        {"a_$upper({name}).ext", F, "", "TEMPLATE:a_{_output}.ext|FUNCTOR:$upper({name})",
         {"*{name}=s:{name}"}, {}},
        {"{a}_$lower({b})", F, "", "TEMPLATE:{a}_{_output}|FUNCTOR:$lower({b})",
         {"*{b}=s:{b}", "*{a}=s:{a}"}, {}},
        {"{_output}-$upper({x})", F, "", "TEMPLATE:{_output}-{_output}|FUNCTOR:$upper({x})",
         {"*{x}=s:{x}"}, {}},
        {"  $f(x)", F, "", "TEMPLATE:  {_output}|FUNCTOR:$f(x)", {"x=s:x"}, {}},
        // A '$' inside quotes still starts the call.
        {"'$f(x)'", F, "", "TEMPLATE:'{_output}'|FUNCTOR:$f(x)", {"x=s:x"}, {}},
        // A line break between the parentheses ends the call after its name.
        {"$f(x\n)", F, "", "TEMPLATE:{_output}(x\n)|FUNCTOR:$f", {}, {}},
        {"$f ( x )", F, "f", "", {"x=s:x"}, {}},
        {"$f", F, "f", "", {}, {}},
        {"$f()", F, "f", "", {}, {}},
        {"$kovra.lower({x})", F, "kovra.lower", "", {"*{x}=s:{x}"}, {}},
    };
    for (const auto& c : cases) {
        // In a template the call's arguments come first and the template's own references after
        // them, as {a}_$lower({b}) lists b before a.
        const KovraExpression e = parseOne(c.text);
        EXPECT_EQ(e.mode, c.mode) << c.text;
        EXPECT_EQ(e.functor_name, c.functor_name) << c.text;
        EXPECT_EQ(e.raw, c.raw.empty() ? c.text : c.raw) << c.text;
        EXPECT_EQ(describe(e.inputs), c.inputs) << c.text;
        EXPECT_EQ(e.outputs, c.outputs) << c.text;
        EXPECT_TRUE(e.warnings.empty()) << c.text << ": " << (e.warnings.empty() ? "" : e.warnings[0]);
        // A template has an empty functor_name yet still carries the inner call's functor_info;
        // only __identity__ has none.
        EXPECT_EQ(e.functor_info.has_value(), e.functor_name != "__identity__") << c.text;
    }
}

TEST_F(ExpressionParserTest, TextsThatFitNoFormCarryAWarning) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x ->", "Invalid expression format: x ->"},
        {"  ", "No functor found in write expression:   "},
        {"plain text", "No functor found in write expression: plain text"},
        {"$3x", "No functor found in write expression: $3x"},
        {"cost: $", "No functor found in write expression: cost: $"},
    };
    for (const auto& [text, warning] : cases) {
        // Each such text keeps its raw text, gets no functor, inputs, outputs or info, and carries
        // one warning that ends with the text itself; $3x and a lone '$' do not count as calls.
        const KovraExpression e = parseOne(text);
        EXPECT_EQ(e.raw, text);
        EXPECT_TRUE(e.functor_name.empty()) << text;
        EXPECT_TRUE(e.inputs.empty() && e.outputs.empty() && !e.functor_info) << text;
        EXPECT_EQ(e.warnings, std::vector<std::string>{warning}) << text;
    }
}

TEST_F(ExpressionParserTest, FunctorNamesResolveThroughAliasesAndRegistry) {
    // The alias maps the written name to a registered one: functor_name stays "up" while
    // functor_info is upper's.
    const auto aliased = parse({"$up({x})"}, {{"up", "upper"}}).expressions.at(0);
    EXPECT_EQ(aliased.functor_name, "up");
    ASSERT_TRUE(aliased.functor_info);
    EXPECT_EQ(aliased.functor_info->uid, "test.upper");
    EXPECT_TRUE(aliased.warnings.empty());

    const auto plain = parseOne("$up({x})");
    EXPECT_FALSE(plain.functor_info);
    EXPECT_EQ(plain.warnings, std::vector<std::string>{"Unknown functor: up"});

    const auto builtin = parseOne("$lowercase({x})");
    ASSERT_TRUE(builtin.functor_info);
    EXPECT_EQ(builtin.functor_info->uid, "kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor");

    // An alias pointing nowhere reports the name as written.
    const auto broken = parse({"$x1({x}) -> y"}, {{"x1", "missing"}}).expressions.at(0);
    // An alias to an unknown name warns with the name as written, not the target's.
    EXPECT_EQ(broken.warnings, std::vector<std::string>{"Unknown functor: x1"});

    const auto graph = parse({"$nosuch(a)", "$other(b)"});
    ASSERT_EQ(graph.expressions.size(), 2u);
    EXPECT_EQ(graph.expressions[0].warnings, std::vector<std::string>{"Unknown functor: nosuch"});
    EXPECT_EQ(graph.expressions[1].warnings, std::vector<std::string>{"Unknown functor: other"});
}

TEST_F(ExpressionParserTest, ArgumentSplittingAndClassification) {
    // Commas split only at depth 0 and outside quotes; empty pieces are dropped, and spaces but
    // not tabs are trimmed; brackets do not add depth, so [e, f] splits in two.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a,,b", {"a=s:a", "b=s:b"}},
        {"a, b,", {"a=s:a", "b=s:b"}},
        {"'a,b', c", {"'a,b'=s:'a,b'", "c=s:c"}},
        {"'a\"b', \"c'd\", e", {"'a\"b'=s:'a\"b'", "\"c'd\"=s:\"c'd\"", "e=s:e"}},
        {"'a, b", {"'a, b=s:'a, b"}},  // an unclosed quote runs to the end
        {"a), b", {"a), b=s:a), b"}},  // a depth below 0 stops the splitting
        {"(a, b), {c, d}, [e, f]", {"(a, b)=s:(a, b)", "{c, d}=s:{c, d}", "[e=s:[e", "f]=s:f]"}},
        {"\ta , b", {"\ta=s:\ta", "b=s:b"}},
        {"'abc', abc", {"'abc'=s:'abc'", "abc=s:abc"}},
        {"'{x}', {}, '{a:upper}'", {"*'{x}'=s:'{x}'", "{}=s:{}", "'{a:upper}'=s:{a:upper}"}},
        {"{a}_{b}", {"*{a}_{b}=s:{a}_{b}"}},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(describe(parseOne("$f(" + arguments + ")").inputs), expected) << arguments;
    }
}

TEST_F(ExpressionParserTest, LiteralValues) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{42}", "i:42"},
        {"{ -7 }", "i:-7"},
        {"{+5}", "i:5"},
        {"{1e5}", "i:1"},  // no '.', so the integer prefix wins
        {"{3abc}", "i:3"},
        {"{0x10}", "i:0"},
        {"{2.5}", "d:2.500000"},
        {"{.5}", "d:0.500000"},
        {"{1.5kg}", "d:1.500000"},
        {"{3000000000}", "d:3000000000.000000"},
        {"{-99999999999999999999}", "d:-100000000000000000000.000000"},
        {"{TRUE}", "b:true"},
        {"{False}", "b:false"},
        {"'{7}'", "i:7"},
        {"{inf}", "d:inf"},
        // Not literals.
        {"{}", "s:{}"},
        {"{1e999}", "s:{1e999}"},
        {"{abc}", "s:{abc}"},
    };
    for (const auto& [argument, value] : cases) {
        const auto inputs = parseOne("$f(" + argument + ")").inputs;
        ASSERT_EQ(inputs.size(), 1u) << argument;
        const std::string described = describe(inputs[0]);
        EXPECT_EQ(described.substr(described.find('=') + 1), value) << argument;
    }
    // NaN never equals itself, so it is checked with isnan instead of through the table; like the
    // other literals it is static.
    const auto nan = parseOne("$f({nan})").inputs.at(0);
    ASSERT_TRUE(std::holds_alternative<double>(nan.value));
    EXPECT_TRUE(std::isnan(std::get<double>(nan.value)));
    EXPECT_FALSE(nan.is_dynamic);
}

TEST_F(ExpressionParserTest, VariableReferences) {
    // Names come out sorted and without duplicates; at top level a name is cut at '[', but inside
    // nested braces it keeps its index, and {a:upper} yields nothing because a colon makes it no
    // plain name.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"{name}", {"name"}},
        {"{a.b}", {"a.b"}},
        {"{group[1]}", {"group"}},
        {"prefix_{x}_{y}", {"x", "y"}},
        {"{y}{x}{y}", {"x", "y"}},
        {"{{inner}}", {"inner"}},
        {"{a{b}c}", {"b"}},
        {"{a{b[1]}c}", {"b[1]"}},  // inside braces a name keeps its index
        {"{a:upper}", {}},
        {"{ctx.a:upper}", {"ctx.a"}},
        {"{'x.y' + z.w}", {"z.w"}},
        {"{x{'a.b'}}", {}},
        {"{x{a.b:c}}", {"a.b"}},
        {"{ x }", {" x "}},
        {"{x", {}},
        {"{}", {}},
        {"}{a}", {"a"}},
        {"{{a}", {"a"}},
        {"{a.:b}", {}},
        {"{a.b. c..d}", {"a.b", "c..d"}},
    };
    for (const auto& [argument, names] : cases) {
        EXPECT_EQ(parse({"$f(" + argument + ")"}).inputs, names) << argument;
    }
}

// The reference rules written plainly, with the two patterns as regular
// expressions, to compare against on random texts.
std::string trimSpaces(const std::string& text) {
    // Trims only ' ', so a tab stays part of the text; an all-space text becomes empty.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}
bool referenceSimple(const std::string& text) {
    // A plain name starts with a letter or '_' and has only word characters, dots and brackets
    // after that, checked once outer spaces are trimmed.
    static const std::regex simple(R"(^[a-zA-Z_][a-zA-Z0-9_.\[\]]*$)");
    return std::regex_match(trimSpaces(text), simple);
}
std::size_t referencePartner(const std::string& text, std::size_t open) {
    // Counts depth from the '{' at open and returns the '}' that brings it back to 0, or npos if
    // it never does; in {a{b}c} from 0 the depth runs 1, 2, 1, 0 and the result is 6.
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return i;
    }
    return std::string::npos;
}
// Brace pairs of the text itself name their content cut at '['; inside braces
// (nested) a content is a name as written, and a content without names falls
// back to dotted names.
std::set<std::string> referenceNames(const std::string& text, bool nested = false) {
    std::set<std::string> names;
    // An unmatched '{' is skipped one character at a time, while a matched pair is consumed whole
    // as i jumps to its close, so }{a} yields a.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t close = text[i] == '{' ? referencePartner(text, i) : std::string::npos;
        if (close == std::string::npos) continue;
        const std::string inner = text.substr(i + 1, close - i - 1);
        if (referenceSimple(inner)) {
            names.insert(nested ? inner : inner.substr(0, inner.find('[')));
        } else {
            names.merge(referenceNames(inner, true));
        }
        i = close;
    }
    // Dotted names are the fallback only for a nested content that gave no names; a match needs at
    // least two characters, must contain a dot, must end in a word character and must not follow a
    // quote, so {a.b. c..d} yields a.b and c..d, and a.:b yields nothing.
    if (nested && names.empty() && !text.empty()) {
        static const std::regex dotted(R"([a-zA-Z_][a-zA-Z0-9_.]*[a-zA-Z0-9_])");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), dotted);
             it != std::sregex_iterator(); ++it) {
            const auto at = static_cast<std::size_t>(it->position());
            const bool after_quote = at > 0 && (text[at - 1] == '\'' || text[at - 1] == '"');
            if (it->str().find('.') != std::string::npos && !after_quote) names.insert(it->str());
        }
    }
    return names;
}

TEST_F(ExpressionParserTest, VariableReferencesAgreeWithThePlainRulesOnRandomTexts) {
    // A fixed seed makes the random texts the same on every run.
    std::mt19937 random(20240611);
    // Braces appear three times each in the token list, so texts often nest or leave braces
    // unmatched.
    const std::vector<std::string> tokens = {"{", "{", "{", "}", "}", "}", "a", "b", "a.b", ".", "_",
                                             " ", "'", "\"", "[", "]", "1", ":", "{a}", "{b.a}",
                                             "{a[1]}", "{ b }", "{'a.b'}", "{a:b}"};
    int with_names = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) text += tokens[random() % tokens.size()];
        // The plain rules see the argument with its outer spaces trimmed.
        const std::string argument = trimSpaces(text);
        std::set<std::string> expected = referenceNames(argument);
        expected.erase("_output");  // the format expression produces it
        with_names += !expected.empty();
        const auto graph = parse({"$f(" + text + ")"});
        // graph.inputs is compared as a sorted list without duplicates, the order the std::set
        // gives.
        EXPECT_EQ(graph.inputs, std::vector<std::string>(expected.begin(), expected.end()))
            << "text: [" << text << "]";
    }
    EXPECT_GT(with_names, 600);  // the texts do reach the interesting rules
}

TEST_F(ExpressionParserTest, OutputListsWithOptions) {
    struct Case {
        std::string right;
        std::vector<std::pair<std::string, std::vector<std::string>>> outputs;
    };
    const std::vector<Case> cases = {
        {"first:?, rest:+ , third: 2 :x", {{"first", {"?"}}, {"rest", {"+"}}, {"third", {"2", "x"}}}},
        {":?", {{"", {"?"}}}},
        {"a::", {{"a", {}}}},
        {"a, , b", {{"a", {}}, {"b", {}}}},
        {"a:+:?:1-2", {{"a", {"+", "?", "1-2"}}}},
        {"a: :b", {{"a", {"b"}}}},
    };
    for (const auto& c : cases) {
        const KovraExpression e = parseOne("$f(x) -> " + c.right);
        std::vector<std::pair<std::string, std::vector<std::string>>> got;
        for (const auto& output : e.functor_outputs) got.emplace_back(output.name, output.options);
        EXPECT_EQ(got, c.outputs) << c.right;
        std::vector<std::string> names;
        for (const auto& output : c.outputs) names.push_back(output.first);
        EXPECT_EQ(e.outputs, names) << c.right;
    }
}

TEST_F(ExpressionParserTest, NestedCallsStandBeforeTheirExpression) {
    // The nested call becomes its own expression placed before the main one: it has no
    // functor_name but resolved functor_info, it is in parse mode, and it writes __temp_1__, while
    // the main input refers to it as {__nested_0__}.
    const auto parse_mode = parse({"$upper($lower({value})) -> out"});
    ASSERT_EQ(parse_mode.expressions.size(), 2u);
    const auto& inner = parse_mode.expressions[0];
    EXPECT_EQ(inner.raw, "$lower({value})");
    EXPECT_TRUE(inner.functor_name.empty());
    EXPECT_EQ(describe(inner.inputs), std::vector<std::string>{"*{value}=s:{value}"});
    EXPECT_EQ(inner.outputs, std::vector<std::string>{"__temp_1__"});
    ASSERT_EQ(inner.functor_outputs.size(), 1u);
    EXPECT_EQ(inner.functor_outputs[0].name, "__temp_1__");
    EXPECT_TRUE(inner.functor_outputs[0].options.empty());
    EXPECT_EQ(inner.mode, ExpressionMode::Parse);
    ASSERT_TRUE(inner.functor_info);
    EXPECT_EQ(inner.functor_info->name, "ConvertLowerCaseFunctor");
    const auto& main = parse_mode.expressions[1];
    EXPECT_EQ(main.raw, "$upper($lower({value})) -> out");
    EXPECT_EQ(describe(main.inputs), std::vector<std::string>{"*{__nested_0__}=s:{__nested_0__}"});
    EXPECT_EQ(main.outputs, std::vector<std::string>{"out"});

    // A nested call with no arguments is a format expression with no inputs or outputs.
    const auto format_mode = parse({"$upper($now)"});
    ASSERT_EQ(format_mode.expressions.size(), 2u);
    EXPECT_EQ(format_mode.expressions[0].raw, "$now");
    EXPECT_TRUE(format_mode.expressions[0].inputs.empty());
    EXPECT_TRUE(format_mode.expressions[0].outputs.empty());
    EXPECT_TRUE(format_mode.expressions[0].functor_outputs.empty());
    EXPECT_EQ(format_mode.expressions[0].mode, ExpressionMode::Format);
    EXPECT_EQ(describe(format_mode.expressions[1].inputs),
              std::vector<std::string>{"*{__nested_0__}=s:{__nested_0__}"});

    const struct {
        std::string text;
        std::vector<std::string> nested_raw;
        std::vector<std::string> main_inputs;
    } cases[] = {
        // Each match resumes after the previous one; the comma and space remain.
        {"$f($a, $b(y))", {"$a", "$b(y)"}, {"*{__nested_0__}=s:{__nested_0__}",
                                            "*{__nested_1__}=s:{__nested_1__}"}},
        // The greedy argument text makes one call of the first name.
        {"$f($a(x), $b(y))", {"$a(x), $b(y)"}, {"*{__nested_0__}=s:{__nested_0__}"}},
        {"$f(x_$g({y})_z)", {"$g({y})"}, {"*x_{__nested_0__}_z=s:x_{__nested_0__}_z"}},
        {"$f($g\t (x), y)", {"$g\t (x)"}, {"*{__nested_0__}=s:{__nested_0__}", "y=s:y"}},
        {"$f(a$b.c. d)", {"$b.c. "}, {"*a{__nested_0__}d=s:a{__nested_0__}d"}},
        // The last ')' closes the outer call, so the inner one has no parentheses.
        {"$upper({a})_$lower({b})", {"$lower"},
         {"*{a})_{__nested_0__}({b}=s:{a})_{__nested_0__}({b}"}},
    };
    // For each case the nested expressions come first, in match order, and the main expression
    // comes last.
    for (const auto& c : cases) {
        const auto graph = parse({c.text});
        ASSERT_EQ(graph.expressions.size(), c.nested_raw.size() + 1) << c.text;
        for (std::size_t i = 0; i < c.nested_raw.size(); ++i) {
            EXPECT_EQ(graph.expressions[i].raw, c.nested_raw[i]) << c.text;
        }
        EXPECT_EQ(describe(graph.expressions.back().inputs), c.main_inputs) << c.text;
    }
    // Nested arguments are not searched again: the inner call stays text.
    const auto deeper = parse({"$f($g($h(x)))"});
    // Only the outer call's arguments are searched, so $h(x) stays static text inside $g's
    // expression.
    ASSERT_EQ(deeper.expressions.size(), 2u);
    EXPECT_EQ(describe(deeper.expressions[0].inputs), std::vector<std::string>{"$h(x)=s:$h(x)"});
}

TEST_F(ExpressionParserTest, PlaceholdersNameTheirExpressionsPositionInTheGraph) {
    const auto graph = parse({"$f({x}) -> y", "$g($h({y}), $h({x})) -> z"});
    ASSERT_EQ(graph.expressions.size(), 3u);
    EXPECT_EQ(graph.expressions[1].raw, "$h({y}), $h({x})");  // greedy: one nested call
    const auto split = parse({"$f({x}) -> y", "$g($a, $b({y})) -> z"});
    ASSERT_EQ(split.expressions.size(), 4u);
    EXPECT_EQ(describe(split.expressions[3].inputs),
              (std::vector<std::string>{"*{__nested_1__}=s:{__nested_1__}",
                                        "*{__nested_2__}=s:{__nested_2__}"}));
    // The graph order is 0 $f, 1 $a, 2 $b, 3 $g: y from 0 feeds $b, and the two nested results
    // feed inputs 0 and 1 of $g, whose placeholders carry indices 1 and 2.
    const std::map<std::pair<int, int>, std::pair<int, int>> connections = {
        {{0, 0}, {2, 0}}, {{1, 0}, {3, 0}}, {{2, 0}, {3, 1}}};
    EXPECT_EQ(split.connections, connections);
}

TEST_F(ExpressionParserTest, EmptyTextsAreSkippedAndModesCombine) {
    const auto empty = parse({});
    EXPECT_TRUE(empty.expressions.empty());
    // No texts gives format mode with one output named output; empty strings add no expression.
    EXPECT_EQ(empty.mode, ExpressionMode::Format);
    EXPECT_EQ(empty.outputs, std::vector<std::string>{"output"});

    const auto skipped = parse({"", "$f(x)", ""});
    EXPECT_EQ(skipped.expressions.size(), 1u);

    // Two format texts give Format, while a parse text followed by a format text gives Parse.
    EXPECT_EQ(parse({"$f(x)", "$g({_output})"}).mode, ExpressionMode::Format);
    EXPECT_EQ(parse({"$f(x) -> a", "$g({a})"}).mode, ExpressionMode::Parse);
}

TEST_F(ExpressionParserTest, GraphHoldsTheRegistryItWasMadeWith) {
    ExpressionParser parser(functors.registry, {});
    // Equal addresses show that the parser holds the registry itself, not a copy.
    EXPECT_EQ(&parser.registry, &functors.registry);
    // The parser keeps no state: the same texts give the same graph twice.
    const auto first = parser.parseExpressions({"$split({v}) -> a, b:+", "$upper({a}) -> c"});
    const auto second = parser.parseExpressions({"$split({v}) -> a, b:+", "$upper({a}) -> c"});
    EXPECT_EQ(first.connections, second.connections);
    EXPECT_EQ(first.inputs, second.inputs);
    EXPECT_EQ(first.outputs, second.outputs);
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace {

// Texts of any length are read as short ones are (the pattern engine is
// bounded and needs no stack per character): the same form, functor,
// outputs and warnings as the same text with a short filler.
class ExpressionParserMendedFaults : public ExpressionParserTest {};

TEST_F(ExpressionParserMendedFaults, OverLongTextsAreReadAsShortOnes) {
    // 1 << 20 = 1048576 characters, wrapped in each form and compared with the same form around a
    // single 'a'.
    const std::string mebibyte(1 << 20, 'a');
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"$f(", ")"}, {"$f(", ") -> out"}, {"", " -> out"}, {"{", "}"}, {"$f((", "))"},
    };
    for (const auto& [before, after] : forms) {
        const std::string text = before + mebibyte + after;
        const auto graph = parse({text, "$f({x}) -> y"});
        const std::string short_text = before + "a" + after;
        const auto twin = parse({short_text, "$f({x}) -> y"});
        ASSERT_EQ(graph.expressions.size(), 2u);
        ASSERT_EQ(twin.expressions.size(), 2u);
        const KovraExpression& e = graph.expressions[0];
        const KovraExpression& t = twin.expressions[0];
        EXPECT_EQ(e.mode, t.mode) << before;
        EXPECT_EQ(e.functor_name, t.functor_name) << before;
        EXPECT_EQ(e.outputs, t.outputs) << before;
        EXPECT_EQ(e.inputs.size(), t.inputs.size()) << before;
        EXPECT_EQ(e.warnings.size(), t.warnings.size()) << before;
        if (!t.warnings.empty() && !e.warnings.empty()) {
            const std::string& warning = t.warnings[0];
            // The twin's warning minus its text, followed by the long text: warnings end with the
            // full text, however long it is.
            EXPECT_EQ(e.warnings[0], warning.substr(0, warning.size() - short_text.size()) + text) << before;
        }
        // The texts after it are read as usual.
        EXPECT_EQ(graph.expressions[1].outputs, std::vector<std::string>{"y"});
    }
}

TEST_F(ExpressionParserMendedFaults, LongTextsWithinReachAreRead) {
    // 30000 brace levels around x: only the innermost pair is a plain name, and the input that
    // holds it is dynamic.
    const std::string deep = std::string(30000, '{') + "x" + std::string(30000, '}');
    const auto graph = parse({"$f(" + deep + ") -> out"});
    ASSERT_EQ(graph.expressions.size(), 1u);
    EXPECT_TRUE(graph.expressions[0].warnings.empty());
    EXPECT_EQ(graph.inputs, std::vector<std::string>{"x"});
    ASSERT_EQ(graph.expressions[0].inputs.size(), 1u);
    EXPECT_TRUE(graph.expressions[0].inputs[0].is_dynamic);
}

}  // namespace
}  // namespace kovra
