/*
 * Runs the snake_case and camelCase split functors over one input text, to fill named outputs
 * whose option strings pick parts. The options are an index, an inclusive range, '+' for a greedy
 * run and '?' for optional. The output helper reads "name:option" text into a FunctorOutput.
 * describe turns a ParseResult into "name=value" strings, or one error string. check runs case
 * tables through parse with a context map, against which some parts are checked. Further tests
 * cover input checks, format joining, and how index options read as integers.
 */
#include <gtest/gtest.h>

#include <kovra/kovra.h>

namespace kovra {
namespace {

// "name:option:option" as the expression language writes an output.
FunctorOutput output(const std::string& written) {
    // Fields after the first are the options. The min keeps begin()+1 inside the vector when the
    // text splits into no fields.
    const auto fields = core::splitString(written, ':');
    FunctorOutput result;
    result.name = fields.empty() ? "" : fields[0];
    result.options.assign(fields.begin() + std::min<std::size_t>(1, fields.size()), fields.end());
    return result;
}

// "name=value", with '*' after an ambiguous value; or the failure message.
std::vector<std::string> describe(const ParseResult& result) {
    // A failure turns into a single entry, so an expected list can hold the message alone.
    if (!result.success) return {"error: " + result.message};
    std::vector<std::string> described;
    for (const auto& [name, value] : result.outputs) {
        // Every output value must hold a std::string; any other type makes any_cast throw
        // std::bad_any_cast.
        described.push_back(name + "=" + std::any_cast<std::string>(value.value) +
                            (value.is_ambiguous ? "*" : ""));
    }
    return described;
}

struct Case {
    std::string text;
    std::vector<std::string> outputs;
    AnyMap context;
    std::vector<std::string> expected;  // sorted by output name
};

// Builds the outputs from their written forms and a label naming them for failure messages, then
// compares the described parse of the single input.
void check(IFunctor& functor, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::vector<FunctorOutput> outputs;
        std::string label = c.text + " ->";
        for (const auto& written : c.outputs) {
            outputs.push_back(output(written));
            label += " " + written;
        }
        FunctorContext context;
        context.context = c.context;
        EXPECT_EQ(describe(functor.parse({c.text}, outputs, context)), c.expected) << label;
    }
}

// An empty context, for cases that compare against nothing.
const AnyMap kNone;
// A context holding one text entry.
AnyMap text(const std::string& key, const std::string& value) { return {{key, value}}; }

TEST(SplitPartsOptions, IndexRangeGreedyAndOptional) {
    // Negative indices count from the end, and ranges are inclusive and clipped to the parts
    // ("2-10" gives c_d). A reversed or wholly outside range fails unless the output has '?'; then
    // the output is dropped and the next free output takes part 0. Greedy outputs take what fixed
    // outputs leave and are marked ambiguous '*'. Two optional greedy outputs share five parts as
    // 2 and 3. Parts are lower-cased, an empty part between two underscores is kept, and a
    // repeated output name keeps the later value.
    const std::vector<Case> cases = {
        {"my_big_shot_name", {"a", "b:+", "c"}, kNone, {"a=my", "b=big_shot*", "c=name"}},
        {"a_b_c_d", {"last:-1", "first:0", "rest:+"}, kNone, {"first=a", "last=d", "rest=b_c*"}},
        {"a_b_c_d", {"x:1-2"}, kNone, {"x=b_c"}},
        {"a_b_c_d", {"x:-2--1"}, kNone, {"x=c_d"}},
        {"a_b_c_d", {"x:2-10"}, kNone, {"x=c_d"}},
        {"a_b_c_d", {"x:-10-0"}, kNone, {"x=a"}},
        {"a_b_c_d", {"x:3-1"}, kNone, {"error: Invalid index range"}},
        {"a_b_c_d", {"x:3-1:?", "y"}, kNone, {"y=a"}},
        {"a_b_c_d", {"x:4"}, kNone, {"error: Invalid index range"}},
        {"a_b_c_d", {"x:-5"}, kNone, {"error: Invalid index range"}},
        {"a_b_c_d", {"x:4:?", "y"}, kNone, {"y=a"}},
        {"a_b_c_d", {"x:1-2:0"}, kNone, {"x=b_c"}},  // a range wins over an index
        {"a_b_c_d", {"x:0:2"}, kNone, {"x=c"}},      // a later option overwrites
        {"a_b_c_d", {"a:1", "b:1"}, kNone, {"a=b", "b=b"}},
        {"a_b_c_d", {"x:-999"}, kNone, {"x=a"}},     // the "not given" value
        {"a_b_c_d", {"x:3--999", "y"}, kNone, {"y=a"}},
        {"a_b_c_d_e_f", {"x:5-99999999999"}, kNone, {"x=f"}},  // no range: index 5
        {"a_b_c", {"x:x"}, kNone, {"x=a"}},
        {"a_b_c", {"x:2x"}, kNone, {"x=c"}},
        {"a_b_c_d_e", {"x:+", "y:+"}, kNone, {"x=a_b_c_d*", "y=e"}},
        {"a_b_c_d_e", {"x:+:?", "y:+:?"}, kNone, {"x=a_b*", "y=c_d_e*"}},
        {"a_b_c_d_e", {"x:+:?", "y", "z:+:?"}, kNone, {"x=a_b*", "y=c", "z=d_e*"}},
        {"a_b", {"x:+", "y", "z"}, kNone, {"error: Not enough parts for output z"}},
        {"a_b", {"a", "b", "c"}, kNone, {"error: Not enough parts for output c"}},
        {"a_b", {"a", "b", "c:?"}, kNone, {"a=a", "b=b"}},
        {"a_b_c", {"x"}, kNone, {"x=a"}},
        // Free parts need not be neighbours; the value spans what lies between.
        {"a_b_c_d", {"mid:1", "rest:+"}, kNone, {"mid=b", "rest=a_b_c_d*"}},
        {"My_SHOT", {"a", "b"}, kNone, {"a=my", "b=shot"}},
        {"a__b", {"x", "y", "z"}, kNone, {"x=a", "y=", "z=b"}},
        {"a_b", {"x", "x"}, kNone, {"x=b"}},
    };
    functors::SplitSnakeCaseFunctor snake;
    check(snake, cases);
}

TEST(SplitPartsOptions, ContextValues) {
    // A context value chooses how many parts a greedy output takes, comparing without regard to
    // case: "Big_Bad" gives two parts, not marked ambiguous. Dotted output names look into nested
    // maps. A fixed output whose parts differ from the context value fails the parse.
    const std::vector<Case> cases = {
        {"the_big_bad_wolf", {"a", "b:+", "c"}, text("b", "Big_Bad"), {"a=the", "b=big_bad", "c=wolf"}},
        {"the_big_bad_wolf", {"a", "shot.name:+", "c"},
         {{"shot", AnyMap{{"name", std::string("BIG_BAD")}}}}, {"a=the", "c=wolf", "shot.name=big_bad"}},
        {"a_b_c", {"x:0"}, text("x", "zzz"), {"error: Context value for 'x' doesn't match parts"}},
        {"a_b_c", {"x:0"}, text("x", "A"), {"x=a"}},
        {"a_b_c", {"mid:1", "b:+"}, text("b", "a_c"),
         {"error: Context value for 'b' doesn't match parts"}},
        // A number, a missing key or a non-map on the way have no effect.
        {"a_b_c", {"a", "b:+"}, {{"b", 5}}, {"a=a", "b=b_c*"}},
        {"a_b_c", {"a", "b.c:+"}, text("b", "x"), {"a=a", "b.c=b_c*"}},
        // A greedy value spelling no run is shared out and never compared.
        {"a_b_c", {"a", "b:+"}, text("b", "zz"), {"a=a", "b=b_c*"}},
        // Outputs that get their parts last are never compared.
        {"a_b_c", {"a", "b"}, text("b", "c"), {"a=a", "b=b"}},
    };
    functors::SplitSnakeCaseFunctor snake;
    check(snake, cases);
}

TEST(SplitPartsOptions, CamelCase) {
    // Runs of capitals form one part ("XML"). A greedy value is joined back in camelCase, with its
    // first letter lower-cased. A text of digits alone yields no parts.
    const std::vector<Case> cases = {
        {"XMLParserError", {"a", "b:+"}, kNone, {"a=xml", "b=parserError*"}},
        {"fooBarBaz", {"a:+", "b"}, text("a", "FooBar"), {"a=fooBar", "b=baz"}},
        {"myBigShotName", {"a", "b:+"}, kNone, {"a=my", "b=bigShotName*"}},
        {"123", {"a"}, kNone, {"error: No parts found in: 123"}},
    };
    functors::SplitCamelCaseFunctor camel;
    check(camel, cases);
}

// Parse needs exactly one input value and at least one output. An empty text succeeds with no
// outputs. Numbers become text, so 2.5 reads as "2.500000".
TEST(SplitPartsOptions, InputChecks) {
    functors::SplitSnakeCaseFunctor snake;
    const std::vector<FunctorOutput> one = {output("a")};
    EXPECT_EQ(describe(snake.parse({}, one, {})), std::vector<std::string>{"error: No input value provided"});
    EXPECT_EQ(describe(snake.parse({std::string("a"), std::string("b")}, {}, {})),
              std::vector<std::string>{"error: Split functor expects exactly one input value"});
    EXPECT_EQ(describe(snake.parse({std::string("a")}, {}, {})),
              std::vector<std::string>{"error: No outputs specified"});
    const ParseResult empty = snake.parse({std::string("")}, one, {});
    EXPECT_TRUE(empty.success);
    EXPECT_EQ(empty.message, "Success");
    EXPECT_TRUE(empty.outputs.empty());
    EXPECT_EQ(describe(snake.parse({42}, {output("a")}, {})), std::vector<std::string>{"a=42"});
    EXPECT_EQ(describe(snake.parse({2.5}, {output("a")}, {})),
              std::vector<std::string>{"a=2.500000"});
}

// Each input is trimmed of whitespace and written as text, and empty ones are dropped. The snake
// functor joins the rest with '_'; the camel functor capitalizes what follows the first. When
// every input trims to nothing, the format fails.
TEST(SplitPartsOptions, FormatGluesTrimmedInputs) {
    functors::SplitSnakeCaseFunctor snake;
    functors::SplitCamelCaseFunctor camel;
    const std::vector<InputValue> inputs = {std::string(" my "), std::string(""), std::string("Shot")};
    EXPECT_EQ(snake.format(inputs, {}).output, "my_Shot");
    EXPECT_EQ(camel.format(inputs, {}).output, "myShot");
    const FormatResult mixed = snake.format({1, 2.5, true, std::string("\t x\r\n")}, {});
    EXPECT_TRUE(mixed.success);
    EXPECT_EQ(mixed.message, "Success");
    EXPECT_EQ(mixed.output, "1_2.500000_true_x");
    const FormatResult blank = snake.format({std::string("  ")}, {});
    EXPECT_FALSE(blank.success);
    EXPECT_EQ(blank.message, "Nothing to write");
    EXPECT_EQ(snake.format({}, {}).message, "No input values provided");
}

// Index options are read as strtol reads them; options that cannot start a
// number are turned away before it is asked.
class IndexReader : public functors::SplitSnakeCaseFunctor {
public:
    using AbstractSplitPartsFunctor::parseIndex;
};

// Leading whitespace and a sign are accepted, and trailing text after digits is ignored ("2x"
// gives 2). A lone sign, a space after the sign, or any value outside int gives no index;
// -2147483648 still fits.
TEST(SplitPartsOptions, IndexOptionsReadAsStrtolReadsThem) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"3", 3},         {"-1", -1},        {"+2", 2},     {" 4", 4},       {"\t\n-5", -5},
        {"2x", 2},        {"007", 7},        {"+", {}},     {"-", {}},       {"?", {}},
        {"+?", {}},       {"", {}},          {" ", {}},     {"- 1", {}},     {"x1", {}},
        {"99999999999", {}}, {"-2147483648", -2147483648}, {"2147483648", {}},
    };
    for (const auto& [option, expected] : cases) EXPECT_EQ(IndexReader::parseIndex(option), expected) << option;
}

}  // namespace
}  // namespace kovra
