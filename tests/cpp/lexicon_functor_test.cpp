/*
 * Tests a functor that maps aliases to canonical names through a lexicon stored in the context
 * variable "lexicon". Parse turns an alias into a canonical name for each requested output, and
 * format turns a category and a canonical name back into an alias. The helpers build one standard
 * lexicon and reduce every result to a single string, "!" plus the message on failure, so each
 * case is one comparison. The cases cover lookups that ignore case, lookups through the index when
 * the output is not a category, optional outputs that pass the input through, and each error
 * message.
 */
#include <any>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/functors/lexicon_functor.h>

namespace {

using kovra::AnyMap;
using kovra::FormatResult;
using kovra::FunctorContext;
using kovra::FunctorOutput;
using kovra::InputValue;
using kovra::ParseResult;
using kovra::functors::LexiconFunctor;
using Texts = std::vector<std::string>;

// Canonical department names map to their aliases in every shape the tests use: a text list, a
// lone string, a mixed std::any list holding a non-text, and an empty list, which makes formatting
// "Editing" fail.
AnyMap departments() {
    return AnyMap{
        {"Animation", Texts{"anim", "ANI"}},
        {"Lighting", std::string("lgt")},
        {"Compositing", std::vector<std::any>{std::string("Comp"), 7}},
        {"Editing", Texts{}},
    };
}

// The lexicon goes in by move under "lexicon", the only place the functor is expected to look for
// it.
FunctorContext withLexicon(AnyMap lexicon) {
    FunctorContext context;
    context.variables["lexicon"] = std::move(lexicon);
    return context;
}

// Besides the "department" category, "fx" sits at the top level as a direct alias of "Effects", so
// it parses from any case but is no category for format.
FunctorContext standard() {
    return withLexicon(AnyMap{{"department", departments()}, {"fx", std::string("Effects")}});
}

// Each output's value joined by ',' on success, "!" + message on failure.
std::string parsed(const ParseResult& result, const std::vector<FunctorOutput>& outputs) {
    // A failed parse must carry no outputs, whatever the message.
    if (!result.success) {
        EXPECT_TRUE(result.outputs.empty());
        return "!" + result.message;
    }
    std::string joined;
    for (const auto& output : outputs) {
        if (!joined.empty()) joined += ',';
        // A non-text value would make any_cast throw and fail the test, so every success must
        // yield texts.
        joined += std::any_cast<std::string>(result.outputs.at(output.name).value);
        EXPECT_FALSE(result.outputs.at(output.name).is_ambiguous);
    }
    return joined;
}

std::string formatted(const FormatResult& result) {
    // Formatting never reports matches in these cases, so any match fails the test.
    EXPECT_TRUE(result.matches.empty());
    return result.success ? result.output : "!" + result.message;
}

// "Animation" fails because a canonical name is not an alias of itself. A "?" output passes
// unknown input through with its case kept, but with two outputs one non-optional output makes
// "xyz" fail. A known alias fills both outputs.
TEST(LexiconFunctor, Parse) {
    struct Case {
        const char* input;
        std::vector<FunctorOutput> outputs;
        const char* expected;
    };
    const FunctorOutput department{"department", {}};
    const FunctorOutput optional{"department", {"?"}};
    const Case cases[] = {
        {"ANIM", {department}, "Animation"},
        {"ani", {department}, "Animation"},
        {"Animation", {department}, "!No Lexicon parse value for: Animation"},
        {"lgt", {FunctorOutput{"shot_type", {}}}, "Lighting"},  // through the index
        {"fx", {department}, "Effects"},
        {"FX", {department}, "Effects"},
        {"comp", {department}, "Compositing"},
        {"xyz", {optional}, "xyz"},
        {"XyZ", {FunctorOutput{"department", {"+", "?"}}}, "XyZ"},
        {"xyz", {optional, FunctorOutput{"task", {}}}, "!No Lexicon parse value for: xyz"},
        {"anim", {department, FunctorOutput{"task", {"?"}}}, "Animation,Animation"},
    };
    // One functor serves every case, and standard() builds a fresh context per call.
    LexiconFunctor lexicon;
    for (const auto& c : cases)
        EXPECT_EQ(parsed(lexicon.parse({std::string(c.input)}, c.outputs, standard()), c.outputs),
                  c.expected)
            << c.input;
}

// With no lexicon, or one that is not a map, an optional output passes the input through, and the
// integer 12 comes out as "12".
TEST(LexiconFunctor, ParseWithoutALexiconOrInputs) {
    LexiconFunctor lexicon;
    const std::vector<FunctorOutput> optional{{"department", {"?"}}};
    EXPECT_EQ(parsed(lexicon.parse({std::string("Anim")}, optional, FunctorContext{}), optional),
              "Anim");
    FunctorContext wrong;
    wrong.variables["lexicon"] = std::string("not a map");
    EXPECT_EQ(parsed(lexicon.parse({InputValue{12}}, optional, wrong), optional), "12");
    EXPECT_EQ(lexicon.parse({}, optional, standard()).message, "No input value provided");
    EXPECT_EQ(lexicon.parse({std::string("anim")}, {}, standard()).message,
              "No output categories provided");
}

// Inputs are the category, then the canonical name, compared without case; any further input is
// ignored. With a category the answer keeps the alias as listed ("Comp"). An empty category is
// searched like no category.
TEST(LexiconFunctor, Format) {
    struct Case {
        std::vector<InputValue> inputs;
        const char* expected;
    };
    const Case cases[] = {
        {{std::string("department"), std::string("Animation")}, "anim"},
        {{std::string("department"), std::string("ANIMATION")}, "anim"},
        {{std::string("department"), std::string("Compositing")}, "Comp"},
        {{std::string("department"), std::string("Lighting"), std::string("ignored")}, "lgt"},
        {{std::string("Animation")}, "ani"},  // no category: the first alias in byte order
        {{std::string("effects")}, "fx"},
        {{std::string(""), std::string("Lighting")}, "lgt"},
        {{std::string("camera"), std::string("Animation")}, "!No lexicon category for camera"},
        {{std::string("fx"), std::string("Effects")}, "!No Lexicon format value for: Effects"},
        {{std::string("department"), std::string("Editing")}, "!No Lexicon format value for: Editing"},
        {{std::string("Unknown")}, "!No Lexicon format value for: Unknown"},
        {{}, "!No input value provided"},
    };
    LexiconFunctor lexicon;
    for (const auto& c : cases)
        EXPECT_EQ(formatted(lexicon.format(c.inputs, standard())), c.expected) << c.expected;
    // Without a lexicon even a known category is reported missing.
    EXPECT_EQ(formatted(lexicon.format({std::string("department"), std::string("Animation")},
                                       FunctorContext{})),
              "!No lexicon category for department");
}

TEST(LexiconFunctor, AnAliasOfTwoCanonicalNames) {
    const FunctorContext context = withLexicon(
        AnyMap{{"department", AnyMap{{"Animation", Texts{"anim"}}, {"Layout", Texts{"anim"}}}}});
    LexiconFunctor lexicon;
    const std::vector<FunctorOutput> department{{"department", {}}};
    // "task" is no category, so "anim" is looked up through the index instead.
    const std::vector<FunctorOutput> elsewhere{{"task", {}}};
    // The category is searched in key order; the index keeps the later name.
    EXPECT_EQ(parsed(lexicon.parse({std::string("anim")}, department, context), department),
              "Animation");
    EXPECT_EQ(parsed(lexicon.parse({std::string("anim")}, elsewhere, context), elsewhere), "Layout");
}

// A top-level alias like "VFX" matches in any case when parsing into a category output.
TEST(LexiconMendedFaults, DirectAliasesCompareWithoutCase) {
    const FunctorContext context =
        withLexicon(AnyMap{{"VFX", std::string("Effects")}, {"department", departments()}});
    LexiconFunctor lexicon;
    const std::vector<FunctorOutput> department{{"department", {}}};
    for (const char* input : {"VFX", "vfx", "Vfx"})
        EXPECT_EQ(parsed(lexicon.parse({std::string(input)}, department, context), department),
                  "Effects")
            << input;
    // Formatting without a category still answers the direct alias as written.
    EXPECT_EQ(formatted(lexicon.format({std::string("EFFECTS")}, context)), "VFX");
}

}  // namespace
