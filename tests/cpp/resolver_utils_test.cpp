/*
 * Checks the resolver helpers that turn a target value into the type its name gives, and that list
 * the dotted key paths of placeholder maps and segments. Each result is compared through describe,
 * so its type and its value are checked in one string.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <kovra/resolvers/resolver_utils.h>

using namespace kovra;
using namespace kovra::core;

namespace {

// Renders a std::any as a type tag and its value, so one string comparison checks both. Doubles go
// through std::to_string, which prints six decimals, hence "double 2.500000".
std::string describe(const std::any& value) {
    if (!value.has_value()) return "<empty>";
    if (const auto* v = std::any_cast<int>(&value)) return "int " + std::to_string(*v);
    if (const auto* v = std::any_cast<double>(&value)) return "double " + std::to_string(*v);
    if (const auto* v = std::any_cast<bool>(&value)) return *v ? "bool true" : "bool false";
    if (const auto* v = std::any_cast<std::string>(&value)) return "text " + *v;
    return "<other>";
}

}  // namespace

TEST(ResolverConvertTargetValue, ConvertsByTypeName) {
    // Each case gives the input, the type name, whether conversion succeeds and the described
    // result. Every failing case here leaves the value empty.
    const struct {
        std::any value;
        const char* type;
        bool ok;
        const char* result;
    } cases[] = {
        {std::string("007"), "int", true, "int 7"},
        {std::string("  -12abc"), "int", true, "int -12"},
        {std::string("+3"), "int", true, "int 3"},
        {41, "int", true, "int 41"},
        {std::string("abc"), "int", false, "<empty>"},
        {std::string(""), "int", false, "<empty>"},
        {std::string("99999999999"), "int", false, "<empty>"},
        {std::string("123456789"), "int", true, "int 123456789"},
        {std::string("2147483647"), "int", true, "int 2147483647"},
        {std::string("2147483648"), "int", false, "<empty>"},
        {std::string("0000000000012"), "int", true, "int 12"},
        {std::string("12 "), "int", true, "int 12"},
        {2.5, "int", false, "<empty>"},
        {std::string("1e3"), "float", true, "double 1000.000000"},
        {std::string("2.5kg"), "float", true, "double 2.500000"},
        {1.25, "float", true, "double 1.250000"},
        {std::string("x"), "float", false, "<empty>"},
        {std::string("1e999"), "float", false, "<empty>"},
        {3, "float", false, "<empty>"},
        {std::string("YES"), "bool", true, "bool true"},
        {std::string("On"), "bool", true, "bool true"},
        {std::string("1"), "bool", true, "bool true"},
        {std::string("no"), "bool", true, "bool false"},
        {std::string("2"), "bool", true, "bool false"},
        {true, "bool", true, "bool true"},
        {7, "bool", true, "bool false"},
        {std::string("007"), "Int", true, "text 007"},
        {std::string("007"), "string", true, "text 007"},
        {5, "anything", true, "int 5"},
    };
    // The cases show these rules. An int string may have leading spaces, a sign and trailing text,
    // but must fit in 32 bits, so 2147483648 fails. A non-string input passes only if it already
    // has the type, so 2.5 to int and 3 to float fail. Bool strings such as YES, On or 1 are true,
    // and the int 7 becomes false. Type names are case-sensitive, and an unknown one returns the
    // input unchanged.
    for (const auto& c : cases) {
        const auto [ok, value, message] = convertTargetValue(c.value, c.type, "t", "seg");
        EXPECT_EQ(ok, c.ok) << c.type << " " << describe(c.value);
        EXPECT_EQ(describe(value), c.result) << c.type << " " << describe(c.value);
        // The message is empty exactly when the conversion succeeds.
        EXPECT_EQ(message.empty(), c.ok) << message;
    }
}

// The message names the target and the place given as the third and fourth arguments.
TEST(ResolverConvertTargetValue, FailureMessagesNameTargetAndPlace) {
    EXPECT_EQ(std::get<2>(convertTargetValue(std::string("abc"), "int", "frame", "shot")),
              "Target 'frame' value not int in shot");
    EXPECT_EQ(std::get<2>(convertTargetValue(std::string("abc"), "float", "rate", "clip")),
              "Target 'rate' value not float in clip");
}

// Nested maps become dotted paths, an empty nested map adds no key, and a list counts as one leaf.
// A non-empty prefix is joined to each key with a dot.
TEST(ResolverKeyPaths, FlattenPlaceholderKeysListsLeaves) {
    const AnyMap map{{"a", 1},
                     {"b", AnyMap{{"c", std::string("x")}, {"d", AnyMap{}}}},
                     {"e", std::vector<std::any>{}}};
    EXPECT_EQ(flattenPlaceholderKeys(map, ""), (std::vector<std::string>{"a", "b.c", "e"}));
    EXPECT_EQ(flattenPlaceholderKeys(map, "p"), (std::vector<std::string>{"p.a", "p.b.c", "p.e"}));
    EXPECT_TRUE(flattenPlaceholderKeys({}, "p").empty());
}

// Keys come in first-seen order across format update keys, targets and flattened placeholders. An
// empty key is dropped, and so are repeats: "seq" appears three times but is listed once.
TEST(ResolverKeyPaths, CollectSegmentKeyPathsInFirstSeenOrder) {
    KovraSegment segment;
    segment.name = "shot";
    segment.format_update_keys = {"shot", "seq", ""};
    segment.targets["frame"] = Target{};
    segment.targets["seq"] = Target{};
    segment.placeholders = {{"seq", std::string("x")},
                            {"opt", AnyMap{{"res", std::string("hd")}}}};
    EXPECT_EQ(collectSegmentKeyPaths(segment),
              (std::vector<std::string>{"shot", "seq", "frame", "opt.res"}));

    // A default-built segment yields no keys at all.
    KovraSegment unnamed;
    EXPECT_TRUE(collectSegmentKeyPaths(unnamed).empty());
}
