/*
 * Tests the protected splitting and joining rules of the camel-case and snake-case split functors
 * directly, through a derived helper struct that makes them public. Splitting maps a string to its
 * parts, joining maps parts back to a string, and each table pairs an input with its expected
 * output.
 */
#include <gtest/gtest.h>

#include <kovra/kovra.h>

namespace kovra {
namespace {

// Opens the cutting and gluing rules of the two split functors to the tests.
template <typename Functor>
struct Rules : Functor {
    using Functor::combinePartsToString;
    using Functor::splitStringToParts;
};
using CamelRules = Rules<functors::SplitCamelCaseFunctor>;
using SnakeRules = Rules<functors::SplitSnakeCaseFunctor>;

using Parts = std::vector<std::string>;

TEST(CaseSplitCutting, CamelCase) {
    // A capital starts a part after a lowercase letter, or inside a run of capitals when a
    // lowercase letter follows it, so XMLParser splits before P; a capital right after a digit
    // does not, as get2XML shows. Strings with no letters give no parts.
    const std::vector<std::pair<std::string, Parts>> cases = {
        {"myBigShotName", {"my", "Big", "Shot", "Name"}},
        {"XMLParser", {"XML", "Parser"}},
        {"JSONDataLoader", {"JSON", "Data", "Loader"}},
        {"getXML", {"get", "XML"}},
        {"ABC", {"ABC"}},
        {"ABc", {"A", "Bc"}},
        {"aB", {"a", "B"}},
        {"version2Final", {"version2Final"}},  // a digit never begins a part
        {"abc123Def", {"abc123Def"}},
        {"shot_010", {"shot_010"}},
        {"get2XMLParser", {"get2XML", "Parser"}},
        {"a", {"a"}},
        {"1", {}},
        {"123", {}},
        {"_-", {}},
        {"", {}},
    };
    const CamelRules rules;
    for (const auto& [text, parts] : cases) EXPECT_EQ(rules.splitStringToParts(text), parts) << text;
}

TEST(CaseSplitCutting, SnakeCase) {
    // Each underscore ends a part, keeping empty parts at the front and in between, but a trailing
    // underscore adds no empty part.
    const std::vector<std::pair<std::string, Parts>> cases = {
        {"a_b_c", {"a", "b", "c"}}, {"a__b", {"a", "", "b"}}, {"a_", {"a"}},
        {"_a", {"", "a"}},          {"", {}},                 {"Shot", {"Shot"}},
    };
    const SnakeRules rules;
    for (const auto& [text, parts] : cases) EXPECT_EQ(rules.splitStringToParts(text), parts) << text;
}

TEST(CaseSplitGluing, CamelAndSnake) {
    // The first part is lowercased whole; each later nonempty part gets a capital first letter
    // with the rest kept, and empty parts add nothing, so FOO, BAR gives fooBAR.
    const std::vector<std::pair<Parts, std::string>> camel = {
        {{"foo", "bar"}, "fooBar"}, {{"FOO", "BAR"}, "fooBAR"}, {{"", "x"}, "X"},
        {{"my", "shot", "010"}, "myShot010"}, {{"ABC"}, "abc"}, {{}, ""}, {{"a", "", "b"}, "aB"},
    };
    for (const auto& [parts, text] : camel) EXPECT_EQ(CamelRules().combinePartsToString(parts), text);
    // Snake joining only puts underscores between the parts and does not change case.
    const std::vector<std::pair<Parts, std::string>> snake = {
        {{"a", "b"}, "a_b"}, {{"a", "", "b"}, "a__b"}, {{}, ""}, {{"A"}, "A"},
    };
    for (const auto& [parts, text] : snake) EXPECT_EQ(SnakeRules().combinePartsToString(parts), text);
}

}  // namespace
}  // namespace kovra
