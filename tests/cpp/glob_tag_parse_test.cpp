/*
 * Drives GlobTagFunctor::parse over temporary folders: each test fills a GlobTestTree, calls parse
 * with a %TAG% pattern and the outputs it wants, then checks values, ambiguity flags and messages
 * in the ParseResult. The helpers build the FunctorContext (the parent folder, plus a tag_config
 * version_pattern when one is given) and unwrap each std::any output as a string, an int or a list
 * of strings. In the fixture, the hidden files '.shot010_v003.approved' and '.shot010_v003.client'
 * give the newest member its two tags.
 */
#include <any>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/functors/glob_tag_functor.h>

#include "glob_test_tree.h"
#include "regex_testing.h"

namespace {

using kovra::AnyMap;
using kovra::FunctorContext;
using kovra::FunctorOutput;
using kovra::ParseResult;
using kovra::functors::GlobTagFunctor;

// A non-empty version_pattern is stored under tag_config; the default adds no tag_config entry at
// all.
FunctorContext under(const std::string& parent, const std::string& version_pattern = "") {
    FunctorContext context;
    context.parent = parent;
    if (!version_pattern.empty())
        context.variables["tag_config"] = AnyMap{{"version_pattern", version_pattern}};
    return context;
}

FunctorOutput out(const char* name, std::vector<std::string> options = {}) {
    return FunctorOutput{name, std::move(options)};
}

// at() throws on a missing output and any_cast throws on a value of another type, so either one
// fails the test loudly instead of yielding a default.
std::string text(const ParseResult& result, const char* name) {
    return std::any_cast<std::string>(result.outputs.at(name).value);
}
int number(const ParseResult& result, const char* name) {
    return std::any_cast<int>(result.outputs.at(name).value);
}
// List outputs arrive as a vector of std::any, each element holding a std::string.
std::vector<std::string> list(const ParseResult& result, const char* name) {
    std::vector<std::string> texts;
    for (const auto& element : std::any_cast<std::vector<std::any>>(result.outputs.at(name).value))
        texts.push_back(std::any_cast<std::string>(element));
    return texts;
}

class GlobTagParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Members are made out of order (v001, v003, v002), so v003 being chosen does not come
        // from the order the files were written in.
        tree.files({"shot010_v001.exr", "shot010_v003.exr", "shot010_v002.exr",
                    ".shot010_v003.approved", ".shot010_v003.client"});
    }
    // Every fixture call uses the same pattern in the tree's root, so only the requested outputs
    // vary between calls.
    ParseResult parse(std::vector<FunctorOutput> outputs) {
        return functor.parse({"shot010_v%TAG%.exr"}, outputs, under(tree.path()));
    }
    GlobTestTree tree;
    GlobTagFunctor functor;
};

// The output name picks the value kind: 'version', and 'take' through its 'ver' option, give the
// newest number 3; 'name' and the unknown 'other' give the newest file; 'tags' and 'myTags' give
// the tag list; 'tag' and 'single_tag' give its first entry.
TEST_F(GlobTagParseTest, EachOutputGetsTheKindItAsksFor) {
    const ParseResult result = parse({out("version"), out("name"), out("tags"), out("tag"),
                                      out("take", {"ver"}), out("myTags"), out("single_tag"),
                                      out("other")});
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.message, "Success");
    EXPECT_EQ(number(result, "version"), 3);
    EXPECT_EQ(number(result, "take"), 3);
    EXPECT_EQ(text(result, "name"), "shot010_v003.exr");
    // Only the name is ambiguous here, because three files match the pattern.
    EXPECT_TRUE(result.outputs.at("name").is_ambiguous);
    EXPECT_EQ(text(result, "other"), "shot010_v003.exr");
    const std::vector<std::string> tags = list(result, "tags");
    // Tag order is left open, so membership is checked as a set and the size check rules out a
    // repeated tag.
    EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()),
              (std::set<std::string>{"approved", "client"}));
    EXPECT_EQ(tags.size(), 2u);
    EXPECT_EQ(list(result, "myTags"), tags);
    EXPECT_EQ(text(result, "tag"), tags.front());
    EXPECT_EQ(text(result, "single_tag"), tags.front());
    for (const char* name : {"version", "tags", "tag"})
        EXPECT_FALSE(result.outputs.at(name).is_ambiguous) << name;
}

TEST_F(GlobTagParseTest, ALaterOutputOfTheSameNameWins) {
    // Both requests share the key 'x'; the plain second one, which yields the file name, replaces
    // the earlier version request.
    const ParseResult result = parse({out("x", {"version"}), out("x")});
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(text(result, "x"), "shot010_v003.exr");
    // An empty output list still counts as a successful parse.
    EXPECT_TRUE(parse({}).success);
}

TEST_F(GlobTagParseTest, Failures) {
    const ParseResult none = functor.parse({}, {out("x")}, under(tree.path()));
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.message, "No pattern provided");
    const ParseResult nothing = functor.parse({"plate_v%TAG%.exr"}, {out("x")}, under(tree.path()));
    EXPECT_FALSE(nothing.success);
    EXPECT_EQ(nothing.message, "No matches for pattern: plate_v%TAG%.exr");
    EXPECT_TRUE(nothing.outputs.empty());
    // A parent folder that does not exist gives the no-match message, not the read failure of a
    // folder that exists but cannot be listed.
    EXPECT_EQ(functor.parse({"*"}, {}, under(tree.path("missing"))).message,
              "No matches for pattern: *");
}

TEST(GlobTagParse, VersionsFallBackFromCaptureToName) {
    struct Case {
        const char* file;
        const char* pattern;
        const char* version_pattern;
        int version;
    };
    // Worked cases: the capture 'v5' is not a number, so 5 is read from the file name;
    // 'shot_x.exr' has no digits and gives -1; with a version_pattern, r(\\d+) reads 12 from the
    // capture 'r012', and without a placeholder _r(\\d+) reads it from the whole name.
    const Case cases[] = {
        {"shot010_v001.exr", "shot010_v001.exr", "", 1},  // a single file, no placeholder
        {"shot_v5.exr", "shot_%TAG%.exr", "", 5},         // capture 'v5' is no number
        {"shot_x_v7.exr", "shot_%TAG%.exr", "", 7},
        {"shot_x.exr", "shot_%TAG%.exr", "", -1},
        {"v4_shot_a.exr", "v4_shot_%TAG%.exr", "", 4},    // capture 'a' has none: the name has
        {"plate_r012.dpx", "plate_%TAG%.dpx", "r(\\d+)", 12},
        {"plate_r012.dpx", "plate_r012.dpx", "_r(\\d+)", 12},
    };
    for (const auto& c : cases) {
        GlobTestTree tree;
        tree.files({c.file});
        const ParseResult result = GlobTagFunctor().parse(
            {c.pattern}, {out("version"), out("name"), out("tags"), out("tag")},
            under(tree.path(), c.version_pattern));
        ASSERT_TRUE(result.success) << c.file;
        EXPECT_EQ(number(result, "version"), c.version) << c.file;
        EXPECT_EQ(text(result, "name"), c.file);
        // Each case matches exactly one file with no tag file beside it, so the name is never
        // ambiguous and the tag outputs are empty.
        EXPECT_FALSE(result.outputs.at("name").is_ambiguous);
        EXPECT_TRUE(list(result, "tags").empty());
        EXPECT_EQ(text(result, "tag"), "");
    }
}

TEST(GlobTagParse, WithoutVersionsTheFirstListedMemberIsChosen) {
    GlobTestTree tree;
    tree.files({"plate_a.exr", "plate_b.exr"});
    const ParseResult result =
        GlobTagFunctor().parse({"plate_%TAG%.exr"}, {out("version"), out("name")}, under(tree.path()));
    ASSERT_TRUE(result.success);
    // No member carries a version, so -1 is reported and either file may be chosen, which is why
    // the name is flagged ambiguous.
    EXPECT_EQ(number(result, "version"), -1);
    const std::string name = text(result, "name");
    EXPECT_TRUE(name == "plate_a.exr" || name == "plate_b.exr") << name;
    EXPECT_TRUE(result.outputs.at("name").is_ambiguous);
}

// A folder that cannot be listed fails the call (a member looping on itself
// does not: GlobTagUnreadableEntryMendedFaults).
TEST(GlobTagMendedFaults, ParseFailsWhereTheFolderCannotBeRead) {
    GlobTestTree tree;
    // The self-link named 'looped' serves as the parent folder, so listing it fails.
    tree.loop("looped");
    const ParseResult result =
        GlobTagFunctor().parse({"shot010_v%TAG%.exr"}, {out("name")}, under(tree.path("looped")));
    EXPECT_FALSE(result.success);
    // rfind at position 0 tests only the prefix; the text after '(' carries the system error and
    // is not fixed.
    EXPECT_EQ(result.message.rfind("Cannot read the files of pattern: shot010_v%TAG%.exr (", 0), 0u)
        << result.message;
    EXPECT_TRUE(result.outputs.empty());
}

TEST(GlobTagMendedFaults, ParseReportsAnInvalidVersionPattern) {
    GlobTestTree tree;
    tree.files({"plate_a.exr"});
    const ParseResult result =
        GlobTagFunctor().parse({"plate_%TAG%.exr"}, {out("name")}, under(tree.path(), "("));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message.rfind("Invalid version_pattern: ( (", 0), 0u) << result.message;
}

// One functor compiles each version pattern once, in either direction; a
// pattern that does not compile fails every call alike.
TEST(GlobTagParse, VersionPatternsAreCompiledOnce) {
    GlobTestTree takes;
    takes.files({"take_v001.exr", "take_v003.exr"});  // captures "v001", "v003": read by the pattern
    GlobTagFunctor functor;
    ASSERT_EQ(number(functor.parse({"take_%TAG%.exr"}, {out("version")}, under(takes.path())), "version"), 3);
    // The counter is read after the first parse has compiled what it needs; three more parses and
    // three format calls on the same functor must leave it unchanged.
    const auto compiled = kovra::core::guardedRegexCompileCount();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(number(functor.parse({"take_%TAG%.exr"}, {out("version")}, under(takes.path())), "version"), 3);
        EXPECT_TRUE(functor.format({"take_%TAG%.exr", "latest"}, under(takes.path())).success);
    }
    EXPECT_EQ(kovra::core::guardedRegexCompileCount(), compiled);

    GlobTestTree plates;
    plates.files({"plate_a.exr"});
    for (int i = 0; i < 2; ++i) {
        // A version pattern that does not compile fails the second call with the same message as
        // the first.
        const ParseResult broken = functor.parse({"plate_%TAG%.exr"}, {out("name")}, under(plates.path(), "("));
        EXPECT_FALSE(broken.success);
        EXPECT_EQ(broken.message.rfind("Invalid version_pattern: ( (", 0), 0u) << broken.message;
    }
}

}  // namespace
