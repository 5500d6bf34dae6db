/*
 * Exercises the three case-conversion functors through the IFunctor interface and checks how the
 * Registry registers them and the two split functors. format turns only the first input into text
 * and changes its letter case; parse gives every requested output that same converted value; both
 * fail with fixed messages when no input is given. The registration test checks every accepted
 * name form, the metadata each lookup returns, and that a registry shares one instance per uid.
 */
#include <gtest/gtest.h>

#include <memory>

#include <kovra/kovra.h>

namespace kovra {
namespace {

using functors::ConvertLowerCaseFunctor;
using functors::ConvertTitleCaseFunctor;
using functors::ConvertUpperCaseFunctor;

// Holds one instance of each conversion functor so a test can run the same inputs through all
// three.
struct CaseFunctors {
    ConvertLowerCaseFunctor lower;
    ConvertUpperCaseFunctor upper;
    ConvertTitleCaseFunctor title;
};

TEST(CaseConversion, FormatConvertsTheFirstInput) {
    struct Case {
        std::vector<InputValue> inputs;
        std::string lower, upper, title;
    };
    // Non-string inputs are first turned into text: integers as plain digits, booleans as true,
    // doubles with six decimals, so 1.5 becomes 1.500000. Title case starts a word after an
    // underscore, hyphen or space but not after a digit, which is why 2x stays lowercase.
    const std::vector<Case> cases = {
        {{std::string("my_SHOT-name 2x")}, "my_shot-name 2x", "MY_SHOT-NAME 2X", "My_Shot-Name 2x"},
        {{42}, "42", "42", "42"},
        {{-7}, "-7", "-7", "-7"},
        {{true}, "true", "TRUE", "True"},
        {{1.5}, "1.500000", "1.500000", "1.500000"},
        {{std::string("ABC"), std::string("DEF")}, "abc", "ABC", "Abc"},
        {{std::string("")}, "", "", ""},
        // Bytes outside the ASCII letters pass through (UTF-8 here).
        {{std::string("\xc3\xa9t\xc3\xa9")}, "\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    CaseFunctors f;
    for (const auto& c : cases) {
        // The first input, as text, labels each failure message so the failing case can be told
        // apart.
        const std::string label = functors::inputToString(c.inputs.front());
        for (auto [functor, expected] : {std::pair<IFunctor*, std::string>{&f.lower, c.lower},
                                         {&f.upper, c.upper},
                                         {&f.title, c.title}}) {
            // The context is empty since none of these cases relies on it; a successful format
            // here leaves matches empty.
            const FormatResult result = functor->format(c.inputs, {});
            EXPECT_TRUE(result.success) << label;
            EXPECT_EQ(result.message, "Success") << label;
            EXPECT_EQ(result.output, expected) << label;
            EXPECT_TRUE(result.matches.empty()) << label;
        }
    }
}

TEST(CaseConversion, ParseGivesEveryOutputTheSameValue) {
    ConvertLowerCaseFunctor lower;
    // Three outputs are asked for but two share the name a, so the result holds one entry per
    // distinct name, each carrying the lowercased input.
    const ParseResult result =
        lower.parse({std::string("Shot_010")}, {{"a", {}}, {"b", {"?"}}, {"a", {"+"}}}, {});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Success");
    ASSERT_EQ(result.outputs.size(), 2u);
    for (const char* name : {"a", "b"}) {
        EXPECT_EQ(std::any_cast<std::string>(result.outputs.at(name).value), "shot_010");
        EXPECT_FALSE(result.outputs.at(name).is_ambiguous);
    }
    // With no outputs requested, parse still succeeds and returns an empty map.
    const ParseResult none = ConvertTitleCaseFunctor().parse({std::string("x")}, {}, {});
    EXPECT_TRUE(none.success);
    EXPECT_TRUE(none.outputs.empty());
}

TEST(CaseConversion, NoInputs) {
    CaseFunctors f;
    for (IFunctor* functor : std::initializer_list<IFunctor*>{&f.lower, &f.upper, &f.title}) {
        // The messages differ: parse says value in the singular, format says values in the plural,
        // and the expectations match those exact strings.
        const ParseResult parsed = functor->parse({}, {{"a", {}}}, {});
        EXPECT_FALSE(parsed.success);
        EXPECT_EQ(parsed.message, "No input value provided");
        EXPECT_TRUE(parsed.outputs.empty());
        const FormatResult formatted = functor->format({}, {});
        EXPECT_FALSE(formatted.success);
        EXPECT_EQ(formatted.message, "No input values provided");
        EXPECT_TRUE(formatted.output.empty());
    }
}

TEST(CaseBuiltinRegistration, NamesAliasesAndMetadata) {
    core::Registry registry("case-registration");
    const std::string conversion = "kovra.impl.functors.case_conversion";
    const std::string split = "kovra.impl.functors.case_split";
    struct Row {
        std::string module, name;
        std::vector<std::string> aliases;
    };
    const std::vector<Row> rows = {
        {conversion, "ConvertLowerCaseFunctor", {"lower_case", "lowercase", "lower"}},
        {conversion, "ConvertUpperCaseFunctor", {"upper_case", "uppercase"}},
        {conversion, "ConvertTitleCaseFunctor", {"title_case", "titlecase", "title"}},
        {split, "SplitCamelCaseFunctor", {"camelcase", "CC"}},
        {split, "SplitSnakeCaseFunctor", {"snakecase", "SC"}},
    };
    const auto uids = registry.getAllFunctorUids();
    for (const auto& row : rows) {
        const std::string uid = row.module + "." + row.name;
        EXPECT_NE(std::find(uids.begin(), uids.end(), uid), uids.end()) << uid;
        // Besides each alias, the class name and the uid, the forms tried are kovra. followed by
        // the first alias and the module followed by the last alias, e.g. kovra.lower_case and
        // kovra.impl.functors.case_conversion.lower.
        std::vector<std::string> names = row.aliases;
        names.push_back(row.name);
        names.push_back(uid);
        names.push_back("kovra." + row.aliases.front());
        names.push_back(row.module + "." + row.aliases.back());
        for (const auto& name : names) {
            const auto info = registry.getFunctorInfo(name);
            ASSERT_TRUE(info) << name;
            EXPECT_EQ(info->uid, uid) << name;
            EXPECT_EQ(info->name, row.name);
            EXPECT_EQ(info->module, row.module);
            EXPECT_EQ(info->package, "kovra");
            EXPECT_EQ(info->language, Language::Other);
            // The alias list must come back in the same order as it is listed in the row.
            EXPECT_EQ(info->aliases, row.aliases);
        }
    }
    // Names of the examples are no built-in names.
    EXPECT_FALSE(registry.getFunctorInfo("upper"));
    EXPECT_FALSE(registry.getFunctorInfo("split"));

    // One shared instance per uid, of the right class.
    const auto lower = registry.getFunctor("lower");
    EXPECT_EQ(lower, registry.getFunctor("lowercase"));
    // The dynamic casts confirm that each name yields an object of the expected concrete class.
    EXPECT_TRUE(std::dynamic_pointer_cast<ConvertLowerCaseFunctor>(lower));
    EXPECT_TRUE(std::dynamic_pointer_cast<ConvertUpperCaseFunctor>(registry.getFunctor("uppercase")));
    EXPECT_TRUE(std::dynamic_pointer_cast<ConvertTitleCaseFunctor>(registry.getFunctor("title")));
    EXPECT_TRUE(std::dynamic_pointer_cast<functors::SplitCamelCaseFunctor>(registry.getFunctor("CC")));
    EXPECT_TRUE(std::dynamic_pointer_cast<functors::SplitSnakeCaseFunctor>(registry.getFunctor("SC")));
    core::Registry other("case-registration-other");
    // A registry of another name builds its own instance, so instances are shared within one
    // registry only.
    EXPECT_NE(other.getFunctor("lower"), lower);
}

}  // namespace
}  // namespace kovra
