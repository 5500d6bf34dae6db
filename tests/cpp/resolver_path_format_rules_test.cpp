// Format rules: placeholders, conditions, templates with zero padding, functor
// expressions and whole graphs, rendered for one segment.

#include "resolver_path_test_support.h"

#include <limits>
#include <regex>

#include "expression_test_functors.h"
#include "log_capture.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

class ResolverPathFormatRules : public ResolverImplTest {
protected:
    FormatResult render(const SegmentPtr& segment, const AnyMap& values) {
        return impl.evaluateFormatExpressions(*segment, values, "/root", schema);
    }
    std::string text(const std::vector<std::string>& expressions, const AnyMap& values) {
        const FormatResult result = render(withFormat(Seg("s"), expressions), values);
        return result.success ? result.output : "<failed: " + result.message + ">";
    }

    std::shared_ptr<KovraSchema> schema = makeSchema({});
};

}  // namespace

TEST_F(ResolverPathFormatRules, PlaceholdersShortCutTheRules) {
    const AnyMap placeholder = ctx({{"name", PlaceholderValue("N1")}, {"version", 7}});
    const AnyMap plain = ctx({{"name", "shot"s}, {"version", 7}});
    EXPECT_EQ(text({"{name}_v{version:03d}"}, placeholder), "N1_v7");  // style plays no part
    EXPECT_EQ(text({"{name}_v{version:03d}"}, plain), "shot_v007");
    // A functor expression is not called: the placeholder stands for its text.
    EXPECT_EQ(text({"$uppercase({name})"}, placeholder), "N1");
    EXPECT_EQ(text({"$uppercase({name})"}, plain), "SHOT");

    // A placeholder wins over a condition that does not hold.
    auto segment = Seg("s").ptr();
    segment->format.push_back(whenRule({"{name}"}, {"missing"}));
    EXPECT_EQ(render(segment, placeholder).output, "N1");

    // A reference without text abandons the substitution of that text only.
    const AnyMap mixed = ctx({{"name", PlaceholderValue("N1")}, {"flag", true}});
    EXPECT_EQ(text({"{name}{flag}", "{name}-x"}, mixed), "N1-x");
}

TEST_F(ResolverPathFormatRules, ConditionsChooseTheRule) {
    auto segment = Seg("s").ptr();
    segment->format.push_back(whenRule({"with_{a.b}"}, {"a.b"}));
    segment->format.push_back(whenRule({"neither"}, {"a.b", "c"}, false));
    segment->format.push_back(formatRule({"fallback"}));

    EXPECT_EQ(render(segment, ctx({{"a.b", "x"s}})).output, "with_x");
    EXPECT_EQ(render(segment, ctx({})).output, "neither");
    EXPECT_EQ(render(segment, ctx({{"c", 1}})).output, "fallback");

    // Dotted keys are read as the nested-value reader reads them.
    const AnyMap nested = ctx({{"a.b", "x"s}, {"top", "t"s}});
    EXPECT_EQ(text({"{a.b.}"}, nested), "x");  // a trailing '.' adds no empty part
    for (const char* missing : {"{a..b}", "{a.b.c}", "{top.x}", "{.a.b}"})
        EXPECT_EQ(text({missing}, nested), "<failed: No format expressions matched>") << missing;

    LogCapture logs;
    setVerbosity(Verbosity::Flow);
    render(segment, ctx({{"c", 1}}));
    EXPECT_NE(logs.take().find("Write 'when' condition not met for 's'"), std::string::npos);
}

TEST_F(ResolverPathFormatRules, TemplateValuesAndStyles) {
    const AnyMap values = ctx({{"n", 5},
                               {"neg", -5},
                               {"big", 1234},
                               {"real", 2.5},
                               {"two", 2.0},
                               {"tenth", 0.1},
                               {"yes", true},
                               {"list", std::vector<std::any>{"a"s}},
                               {"word", "w"s}});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{n:03d}", "005"},        {"{neg:3d}", "-05"},      {"{big:03d}", "1234"},
        {"{n:d}", "5"},            {"{n:5x}", "5"},          {"{n: 4d}", "0005"},
        {"{n:+2d}", "05"},         {"{n:2xd}", "05"},        {"{word:05d}", "w"},
        {"{real}", "2.5"},         {"{two}", "2"},           {"{tenth}", "0.1"},
        {"{yes}", "true"},         {"{real:03d}", "2.5"},    {"{n:-3d}", "5"},
        {"{n:0d}", "5"},           {"{big:000000008d}", "00001234"},
        {"{n:0000000004d}", "0005"},
        // A width that reads as no number fails the rule like a missing key.
        {"{n:xd}", "<failed: No format expressions matched>"},
        {"{n:99999999999d}", "<failed: No format expressions matched>"},
        {"{list}", "<failed: No format expressions matched>"},
        {"{missing}", "<failed: No format expressions matched>"},
        // Texts that hold no reference stay as they are.
        {"plain", "plain"},        {"{}", "{}"},             {"{:03d}", "{:03d}"},
        {"{n:}", "{n:}"},          {"a{b", "a{b"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(text({expression}, values), expected) << expression;
}

TEST_F(ResolverPathFormatRules, ReferencesAreFoundAsTheReferencePatternFindsThem) {
    // The hand scanner against the pattern it stands for, on awkward texts.
    static const std::regex pattern(R"(\{([^}:]+)(?::([^}]+))?\})");
    const AnyMap values;
    const std::vector<std::string> texts = {
        "{a}",     "{{a}",      "{a:b:c}", "{a:}{b}", "x{:y}{z}", "{a{b}c}", "{a:{b}}",
        "}{a}{",   "{a\nb}",    "{a}{b}",  "{",       "{a:",      "{a:1",    ":{a:1}",
        "{{}}",    "{a:}x{b:}", "{ab:cd}", "{:}",     "{a}}",     "{a::b}",  "{a:b}}",
    };
    for (const auto& text : texts) {
        // Render every reference as [key|style]: with keys that name nothing,
        // only a segment whose context holds the keys would do; use a
        // placeholder-free template whose keys all exist instead.
        AnyMap named;
        std::string expected;
        std::size_t copied = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
             it != std::sregex_iterator(); ++it) {
            const auto& match = *it;
            named[match[1].str()] = "<" + match[1].str() + ">";
            expected += text.substr(copied, static_cast<std::size_t>(match.position(0)) - copied);
            expected += "<" + match[1].str() + ">";
            copied = static_cast<std::size_t>(match.position(0) + match.length(0));
        }
        expected += text.substr(copied);
        // Dotted keys would nest: the texts above hold none.
        EXPECT_EQ(this->text({text}, named), expected) << text;
    }
}

TEST_F(ResolverPathFormatRules, FunctorExpressionsAndFailures) {
    registerCandidates(core::Registry::instance(registry_name));
    const AnyMap values = ctx({{"name", "shot"s}, {"pick", "a|b"s}, {"bad", "boom"s}});

    const FormatResult several = render(withFormat(Seg("s"), {"$candidates({pick})"}), values);
    EXPECT_TRUE(several.success);
    EXPECT_EQ(several.matches, (std::vector<std::string>{"a", "b"}));

    // A functor that throws fails its rule; the next rule renders.
    auto segment = Seg("s").ptr();
    segment->format.push_back(formatRule({"$candidates({bad})"}));
    segment->format.push_back(formatRule({"$uppercase({name})"}));
    EXPECT_EQ(render(segment, values).output, "SHOT");

    // A dynamic input whose reference has no value is handed on as far as it
    // was filled.
    EXPECT_EQ(text({"$uppercase({name}_{missing})"}, values), "SHOT_{MISSING}");
    EXPECT_EQ(text({"v_$uppercase({name})"}, values), "v_SHOT");
    EXPECT_EQ(render(Seg("s"), values).message, "No format expressions matched");
}

TEST_F(ResolverPathFormatRules, ParsedGraphsAreCachedPerResolver) {
    auto segment = withFormat(Seg("s"), {"$uppercase({name})"});
    const auto before = impl.graph_cache.size();
    render(segment, ctx({{"name", "a"s}}));
    render(withFormat(Seg("other"), {"$uppercase({name})"}), ctx({{"name", "b"s}}));
    EXPECT_EQ(impl.graph_cache.size(), before + 1);
}

class ResolverPathFormatMendedFaults : public ResolverPathFormatRules {};

TEST_F(ResolverPathFormatMendedFaults, InsertedValuesAreNotSearchedAgain) {
    const AnyMap values = ctx({{"a", "{b}"s}, {"b", "B"s}, {"self", "{self}"s},
                               {"p", PlaceholderValue("{b}")}});
    EXPECT_EQ(text({"{a}"}, values), "{b}");
    EXPECT_EQ(text({"x{self}y"}, values), "x{self}y");  // a value naming itself ends at once
    EXPECT_EQ(text({"{p}-{a}"}, values), "{b}-{b}");    // the placeholder pass
    EXPECT_EQ(text({"$uppercase({a})"}, values), "{B}");
}

TEST_F(ResolverPathFormatMendedFaults, WholeGraphsAreEvaluated) {
    const AnyMap values = ctx({{"name", "MiXed"s}, {"v", 3}});
    EXPECT_EQ(text({"$uppercase($lowercase({name}))"}, values), "MIXED");
    EXPECT_EQ(text({"$lowercase({name})", "{_output}_v{v:03d}"}, values), "mixed_v003");
    EXPECT_EQ(text({"$lowercase({name})", "$uppercase({_output}x)"}, values), "MIXEDX");
    // Every expression must render: a failing first text fails the rule.
    EXPECT_EQ(text({"{missing}", "{name}"}, values), "<failed: No format expressions matched>");
}

TEST_F(ResolverPathFormatMendedFaults, PaddingWidthIsCapped) {
    EXPECT_EQ(text({"{n:2000000000d}"}, ctx({{"n", 7}})), std::string(254, '0') + "7");
    EXPECT_EQ(text({"{n:256d}"}, ctx({{"n", -7}})), "-" + std::string(253, '0') + "7");
}

// Zeros pad a negative number after its sign, the width counting the sign, as
// printf's %0Nd writes it: zeros before the sign ("0-5") read back as no
// number, or as 0.
class ResolverPathFormatSignMendedFaults : public SchemaFilesTest {};

TEST_F(ResolverPathFormatSignMendedFaults, NegativeNumbersPadAfterTheSign) {
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        const char* format;
        int n;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"f{n:04d}.exr", -5, "f-005.exr"},
        {"{n:03d}", -5, "-05"},
        {"{n:3d}", -5, "-05"},
        {"{n:2d}", -5, "-5"},  // as wide as the number already
        {"{n:1d}", -5, "-5"},
        {"{n:06d}", -123, "-00123"},
        // Styles that are not digits alone before the 'd'.
        {"{n: 4d}", -5, "-005"},
        {"{n:+4d}", -5, "-005"},
        // With texts and other numbers in one template.
        {"{n:03d}_{s}_{n:5d}", -1, "-01_x_-0001"},
        // Around a functor call.
        {"{n:03d}_$uppercase({s})", -5, "-05_X"},
        // The smallest int, narrower, as wide as and wider than the width.
        {"{n:03d}", kMin, "-2147483648"},
        {"{n:11d}", kMin, "-2147483648"},
        {"{n:13d}", kMin, "-002147483648"},
        {"{n: 13d}", kMin, "-002147483648"},
        {"{n:13d}_$uppercase({s})", kMin, "-002147483648_X"},
        // Numbers without a sign keep their answers.
        {"{n:04d}", 5, "0005"},
        {"{n:03d}", 0, "000"},
        {"{n:03d}", 1234, "1234"},
        {"{n:11d}", kMax, "02147483647"},
    };
    for (std::size_t n = 0; n < cases.size(); ++n)
        schema("pad" + std::to_string(n),
               "paths: { file: { pattern: '.+', endpoint: 'file', format: '" + std::string(cases[n].format) + "' } }");
    auto r = resolver();
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const auto written = r.pathFromContext(ctx({{"n", c.n}, {"s", "x"s}}), std::vector<std::string>{"file"},
                                               std::vector<std::string>{"pad" + std::to_string(n)}, false);
        EXPECT_EQ(written.status, ResolverStatus::SUCCESS) << c.format << " " << c.n;
        EXPECT_EQ(written.resolved_path, "/r/" + c.written) << c.format << " " << c.n;
    }
}

// What a padded number writes, a pattern that allows a sign and an int target
// read back.
TEST_F(ResolverPathFormatSignMendedFaults, PaddedFramesReadBack) {
    schema("frames", R"(paths: { file: { pattern: 'f(-?\\d{3,4})\\.exr', endpoint: 'frame',
      targets: { frame: { group: 1, type: 'int' } }, format: 'f{frame:04d}.exr' } })");
    const std::pair<int, std::string> frames[] = {
        {-5, "/r/f-005.exr"},   {-123, "/r/f-123.exr"}, {-1234, "/r/f-1234.exr"},
        {0, "/r/f0000.exr"},    {5, "/r/f0005.exr"},    {1234, "/r/f1234.exr"},
    };
    auto r = resolver();
    for (const auto& [frame, path] : frames) {
        const auto written = r.pathFromContext(ctx({{"frame", frame}}), std::vector<std::string>{"frame"},
                                               std::nullopt, false);
        EXPECT_EQ(written.status, ResolverStatus::SUCCESS) << frame;
        EXPECT_EQ(written.resolved_path, path) << frame;
        const auto read = r.contextFromPath(written.resolved_path.value_or(""), std::nullopt, std::nullopt);
        EXPECT_EQ(read.status, ResolverStatus::SUCCESS) << path;
        EXPECT_EQ(intAt(read.context, "frame"), frame) << path;
    }
}

namespace {

class ResolverPathTemplateExpressionMendedFaults : public ResolverPathFormatRules {};

}  // namespace

// The text around a functor call is filled as every format reference is, and
// a reference it cannot fill fails the rule: no written text keeps a "{...}".
TEST_F(ResolverPathTemplateExpressionMendedFaults, TextAroundACallIsFilledAsEveryReference) {
    const AnyMap values = ctx({{"b", "bb"s},
                               {"u", 2},
                               {"v", 1},
                               {"x", 7},
                               {"asset.name", "hero"s},
                               {"real", 2.5},
                               {"yes", true},
                               {"braced", "{b}"s},
                               {"list", std::vector<std::any>{"a"s}}});
    const std::string failed = "<failed: No format expressions matched>";
    const std::pair<const char*, std::string> cases[] = {
        {"$uppercase({b})_{u}", "BB_2"},
        {"{v}.$uppercase({b})", "1.BB"},
        {"{x:03d}_$uppercase({b})", "007_BB"},
        {"{asset.name}_$uppercase({b})", "hero_BB"},
        {"{real}-{yes}_$uppercase({b})", "2.5-true_BB"},
        {"{_output}-$uppercase({b})", "BB-BB"},
        {"{braced}_$uppercase({b})", "{b}_BB"},  // inserted values are not searched again
        {"{v:02d}_$uppercase($lowercase({b}))", "01_BB"},  // a nested call runs first
        {"$uppercase({b})_{missing}", failed},
        {"{asset.missing}_$uppercase({b})", failed},
        {"{list}_$uppercase({b})", failed},
        {"{u:xd}_$uppercase({b})", failed},  // a width that is no number
        {"$uppercase($lowercase({b}))_{missing}", failed},
    };
    for (const auto& [format, expected] : cases) EXPECT_EQ(text({format}, values), expected) << format;

    // A reference without a value tries the next rule, as a plain one does.
    auto segment = Seg("s").ptr();
    segment->format.push_back(formatRule({"$uppercase({b})_{missing}"}));
    segment->format.push_back(formatRule({"$uppercase({b})_{u}"}));
    EXPECT_EQ(render(segment, values).output, "BB_2");
}

TEST_F(ResolverPathTemplateExpressionMendedFaults, TheCallIsHandedItsArgumentsThenTheVariablesAround) {
    KovraFunctorInfo info;
    info.uid = "tests.JoinedInputsFunctor";
    info.name = "joined";
    info.module = "tests";
    core::Registry::instance(registry_name).registerFunctor(info, [] {
        return std::make_shared<kovra::testing::LambdaFunctor>(nullptr, [](const std::vector<InputValue>& inputs,
                                                                    const FunctorContext&) {
            FormatResult result;
            result.success = true;
            result.output = kovra::testing::joinedInputs(inputs);
            return result;
        });
    });
    const AnyMap values = ctx({{"b", "bb"s}, {"u", 2}, {"a.b", "ab"s}});
    EXPECT_EQ(text({"{u}_$joined({b})"}, values), "2_bb|2");
    EXPECT_EQ(text({"{a.b}-$joined({b})-{u}"}, values), "ab-bb|ab|2-2");
}
