/*
 * Tests GlobFunctor's parse and format against a small folder built by GlobTestTree. The fixture
 * adds four files, one of them starting with a dot, and one subfolder. Each call gets a context
 * whose parent is the folder to list. parse fills each named output with the first match in byte
 * order. format collects the distinct matches of its pattern inputs, and when there is more than
 * one input the last one acts as a fallback. One GlobFunctor instance keeps its listings per
 * pattern text for its whole life, so the order in which files are added and calls are made
 * matters in several tests.
 */
#include <any>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/functors/glob_functor.h>

#include "glob_test_tree.h"

namespace {

using kovra::FormatResult;
using kovra::FunctorContext;
using kovra::FunctorOutput;
using kovra::InputValue;
using kovra::ParseResult;
using kovra::functors::GlobFunctor;
using Names = std::vector<std::string>;

// Only the parent is set; every call in this file lists that folder and nothing else.
FunctorContext under(const std::string& parent) {
    FunctorContext context;
    context.parent = parent;
    return context;
}

// at throws if the output is absent and any_cast throws if the value is not a string, so either
// case fails the test rather than comparing garbage.
std::string text(const ParseResult& result, const std::string& output) {
    return std::any_cast<std::string>(result.outputs.at(output).value);
}

class GlobFunctorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The files are added out of order on purpose. Byte order puts ".hidden.exr" before
        // "A_v003.exr" before "a_v001.exr" before "b_v002.exr", since '.' < 'A' < 'a' < 'b'.
        tree.files({"b_v002.exr", "a_v001.exr", "A_v003.exr", ".hidden.exr"});
        // A folder is matched like any other name, as the "ren*" checks below show.
        tree.dirs({"renders"});
    }
    GlobTestTree tree;
    GlobFunctor glob;
};

TEST_F(GlobFunctorTest, ParseGivesTheFirstNameInByteOrder) {
    // The output with options {"?"} gets the same first match as the plain one, so these options
    // do not change the value.
    const ParseResult result =
        glob.parse({"*.exr"}, {FunctorOutput{"a", {}}, FunctorOutput{"b", {"?"}}}, under(tree.path()));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.message, "Success");
    ASSERT_EQ(result.outputs.size(), 2u);
    EXPECT_EQ(text(result, "a"), ".hidden.exr");  // nothing is skipped for a leading dot
    EXPECT_EQ(text(result, "b"), ".hidden.exr");
    EXPECT_TRUE(result.outputs.at("a").is_ambiguous);

    // The pattern's upper-case ".EXR" still matches the lower-case files, so matching ignores
    // case. The '?' matches 'A', 'a' or 'b', and byte order puts "A_v003.exr" first.
    const ParseResult upper = glob.parse({"?_v*.EXR"}, {FunctorOutput{"x", {}}}, under(tree.path()));
    EXPECT_EQ(text(upper, "x"), "A_v003.exr");

    const ParseResult dir = glob.parse({"ren*"}, {FunctorOutput{"x", {}}}, under(tree.path()));
    EXPECT_EQ(text(dir, "x"), "renders");
    EXPECT_FALSE(dir.outputs.at("x").is_ambiguous);

    // The two outputs share the name "x" and collapse into one entry, because outputs are keyed by
    // name.
    const ParseResult twice =
        glob.parse({"ren*"}, {FunctorOutput{"x", {}}, FunctorOutput{"x", {"?"}}}, under(tree.path()));
    EXPECT_EQ(twice.outputs.size(), 1u);
    // With no outputs asked for, a pattern that matches is still a success.
    EXPECT_TRUE(glob.parse({"ren*"}, {}, under(tree.path())).success);
}

TEST_F(GlobFunctorTest, ParseFailures) {
    // With no inputs at all, the call fails before anything is listed.
    const ParseResult none = glob.parse({}, {FunctorOutput{"x", {}}}, under(tree.path()));
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.message, "No glob pattern provided");

    // A file, a missing path and an empty string as parent all behave like an empty folder. They
    // give the same no-match message and leave the outputs empty.
    for (const std::string& parent : {tree.path("a_v001.exr"), tree.path("missing"), std::string()}) {
        const ParseResult result = glob.parse({"*.exr"}, {FunctorOutput{"x", {}}}, under(parent));
        EXPECT_FALSE(result.success) << parent;
        EXPECT_EQ(result.message, "No matches found for pattern: *.exr");
        EXPECT_TRUE(result.outputs.empty());
    }
    // A numeric input is turned into its text "7" and used as the pattern.
    const ParseResult number = glob.parse({InputValue{7}}, {}, under(tree.path()));
    EXPECT_EQ(number.message, "No matches found for pattern: 7");
}

TEST_F(GlobFunctorTest, ListingsAreCachedForTheInstancesLife) {
    const std::string missing = tree.path("later");
    // This first call caches an empty listing for the missing folder and "*.exr".
    EXPECT_FALSE(glob.parse({"*.exr"}, {FunctorOutput{"x", {}}}, under(missing)).success);
    tree.dirs({"later"});
    tree.files({"later/x.exr"});
    // The folder and a matching file now exist, but the cached empty listing is still returned.
    EXPECT_FALSE(glob.parse({"*.exr"}, {FunctorOutput{"x", {}}}, under(missing)).success);
    // A new pattern text is a new listing, even if it matches the same names.
    EXPECT_TRUE(glob.parse({"*.EXR"}, {FunctorOutput{"x", {}}}, under(missing)).success);
    // A fresh instance has no cache, so it sees the new file.
    EXPECT_TRUE(GlobFunctor().parse({"*.exr"}, {FunctorOutput{"x", {}}}, under(missing)).success);

    // "c_v004.exr" is added before "*_v*.exr" is first listed, so it is included. "d_v005.exr",
    // added after, is not.
    tree.files({"c_v004.exr"});
    const FormatResult cached = glob.format({"*_v*.exr"}, under(tree.path()));
    // Matches come in byte order, with "A" before "a". ".hidden.exr" has no "_v" and so does not
    // match.
    EXPECT_EQ(cached.matches, (Names{"A_v003.exr", "a_v001.exr", "b_v002.exr", "c_v004.exr"}));
    tree.files({"d_v005.exr"});
    EXPECT_EQ(glob.format({"*_v*.exr"}, under(tree.path())).matches, cached.matches);
}

// Every entry counts whatever its kind, so a name is never asked for its
// status: a link that loops on itself is one more name, and the others stand.
TEST_F(GlobFunctorTest, ALinkThatLoopsIsOneMoreName) {
    // The link points at itself; format still succeeds and lists its name with the rest.
    tree.loop("c_v009.exr");
    const FormatResult result = glob.format({"*_v*.exr"}, under(tree.path()));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.matches, (Names{"A_v003.exr", "a_v001.exr", "b_v002.exr", "c_v009.exr"}));
}

TEST_F(GlobFunctorTest, FormatCollectsDistinctNamesOfEveryPattern) {
    tree.files({"x.jpg"});
    // The last input here is the fallback value, and false means no fallback. Only the first two
    // inputs are patterns, and each contributes its match.
    const FormatResult both = glob.format({"b_*.exr", "*.jpg", false}, under(tree.path()));
    ASSERT_TRUE(both.success);
    EXPECT_EQ(both.matches, (Names{"b_v002.exr", "x.jpg"}));
    // The output is the first collected match.
    EXPECT_EQ(both.output, "b_v002.exr");
    // The count is of distinct names, and the message says "matches" even for one.
    EXPECT_EQ(both.message, "Found 2 matches");

    // Both patterns match "x.jpg", and it is collected once.
    const FormatResult overlap = glob.format({"x.*", "*.jpg", ""}, under(tree.path()));
    EXPECT_EQ(overlap.matches, Names{"x.jpg"});
    EXPECT_EQ(overlap.message, "Found 1 matches");

    // With two inputs the second is the fallback, never a pattern.
    const FormatResult fallback = glob.format({"*.tif", "*.jpg"}, under(tree.path()));
    // When nothing matches, the fallback makes the call a success: its text becomes the output and
    // matches stay empty.
    EXPECT_TRUE(fallback.success);
    EXPECT_EQ(fallback.message, "No glob match, using fallback");
    EXPECT_EQ(fallback.output, "*.jpg");
    EXPECT_TRUE(fallback.matches.empty());

    // A single input has no fallback, so no match is a failure with an empty output.
    const FormatResult single = glob.format({"*.tif"}, under(tree.path()));
    EXPECT_FALSE(single.success);
    EXPECT_EQ(single.message, "No matches found for provided patterns");
    EXPECT_TRUE(single.output.empty());

    const FormatResult none = glob.format({}, under(tree.path()));
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.message, "No glob pattern provided");
}

TEST_F(GlobFunctorTest, TheLastInputDecidesTheFallback) {
    struct Case {
        InputValue last;
        bool falls_back;
        const char* output;
    };
    // Only the exact text "0", "FALSE" or "", a zero int or double, and false turn the fallback
    // off. Anything else is used as its text: "FALSE " with a trailing space falls back, so no
    // trimming is done, and -1.5 becomes "-1.500000" with six decimals.
    const Case cases[] = {
        {std::string("0"), false, ""},    {std::string("FALSE"), false, ""},
        {std::string(""), false, ""},     {0, false, ""},
        {0.0, false, ""},                 {false, false, ""},
        {std::string("off"), true, "off"}, {std::string("no"), true, "no"},
        {std::string(" 0"), true, " 0"},  {std::string("FALSE "), true, "FALSE "},
        {2, true, "2"},                   {-1.5, true, "-1.500000"},
        {true, true, "true"},
    };
    for (const auto& c : cases) {
        const FormatResult result = glob.format({"*.tif", c.last}, under(tree.path()));
        EXPECT_EQ(result.success, c.falls_back) << c.output;
        EXPECT_EQ(result.output, c.output);
    }
}

// A folder path that is a self-looping link makes both parse and format fail. The failure is not
// cached: after a real folder replaces the link, the same instance lists it. This differs from the
// missing folder above, whose empty listing stayed cached.
TEST(GlobFunctorMendedFaults, AFailedListingIsNotCached) {
    GlobTestTree tree;
    tree.loop("shots");
    GlobFunctor glob;
    const FunctorContext context = under(tree.path("shots"));
    EXPECT_FALSE(glob.parse({"*.exr"}, {FunctorOutput{"x", {}}}, context).success);
    EXPECT_FALSE(glob.format({"*.exr"}, context).success);

    // This removes the link itself so that a real folder can take its path.
    std::filesystem::remove(tree.path("shots"));
    tree.dirs({"shots"});
    tree.files({"shots/x.exr"});
    const ParseResult parsed = glob.parse({"*.exr"}, {FunctorOutput{"x", {}}}, context);
    ASSERT_TRUE(parsed.success);
    EXPECT_EQ(text(parsed, "x"), "x.exr");
    EXPECT_EQ(glob.format({"*.exr"}, context).output, "x.exr");
}

}  // namespace
