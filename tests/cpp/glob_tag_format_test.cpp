/*
 * Tests GlobTagFunctor::format, which turns a %TAG% pattern and a selector into one file name. The
 * fixture folder holds three versions of shot010, markers tagging v002 "approved" and v003 "wip",
 * and an unrelated file. Tag settings come in through the context's "tags" variable and version
 * settings through "tag_config". Selectors include latest, tag names with aliases, "next", and
 * explicit numbers with an optional width. Later tests cover folders that cannot be listed, an
 * invalid version pattern, capped widths, overflow of "next", comparison without case, and "next"
 * landing on an entry that already exists.
 */
#include <any>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/functors/glob_tag_functor.h>

#include "glob_test_tree.h"
#include "log_capture.h"

namespace {

using kovra::AnyMap;
using kovra::FormatResult;
using kovra::FunctorContext;
using kovra::InputValue;
using kovra::functors::GlobTagFunctor;

constexpr const char* kPattern = "shot010_v%TAG%.exr";

// An explicit tag keeps its files out of "latest", as the fixture cases show for "wip".
AnyMap explicitTag() { return AnyMap{{"explicit", true}}; }
// Aliases are other selectors tried in their given order.
AnyMap aliasesOf(std::vector<std::string> aliases) { return AnyMap{{"alias", std::move(aliases)}}; }

FunctorContext under(const std::string& parent, AnyMap tags = {}) {
    FunctorContext context;
    context.parent = parent;
    // An empty map leaves "tags" unset instead of storing an empty setting.
    if (!tags.empty()) context.variables["tags"] = std::move(tags);
    return context;
}

// Output on success, "!" + message on failure.
std::string outcome(const FormatResult& result) {
    // format is expected never to fill matches in these tests, whatever the outcome.
    EXPECT_TRUE(result.matches.empty());
    return result.success ? result.output : "!" + result.message;
}

class GlobTagFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.files({"shot010_v001.exr", "shot010_v002.exr", "shot010_v003.exr",
                    ".shot010_v002.approved", ".shot010_v003.wip", "other_v009.exr"});
    }
    // By default "wip" is explicit, so v003 is never "latest" here.
    std::string format(std::vector<InputValue> inputs, AnyMap tags = {{"wip", explicitTag()}}) {
        return outcome(functor.format(inputs, under(tree.path(), std::move(tags))));
    }
    GlobTestTree tree;
    GlobTagFunctor functor;
};

TEST_F(GlobTagFormatTest, SelectorsPickFromTheFamily) {
    struct Case {
        std::vector<InputValue> inputs;
        const char* expected;
    };
    // No selector gives the highest version, even one with an explicit tag, while "latest" skips
    // it. Unknown tags fail with the selector quoted as given. "next" and digits are padded to
    // width 3 here; a width input of 5 pads to 5, while "abc", 1 or -2 add no padding. "0042"
    // becomes 42 padded to "042", and "12345" stays wider than 3.
    const Case cases[] = {
        {{kPattern}, "shot010_v003.exr"},
        {{kPattern, "latest"}, "shot010_v002.exr"},  // version 3 carries the explicit 'wip'
        {{kPattern, "LATEST"}, "shot010_v002.exr"},
        {{kPattern, "wip"}, "shot010_v003.exr"},
        {{kPattern, "approved"}, "shot010_v002.exr"},
        {{kPattern, "client"}, "!No files found with tags: client"},
        {{kPattern, "Client"}, "!No files found with tags: Client"},
        {{kPattern, ""}, "!No files found with tags: "},
        {{kPattern, "next"}, "shot010_v004.exr"},
        {{kPattern, "next", 5}, "shot010_v00004.exr"},
        {{kPattern, "next", "abc"}, "shot010_v004.exr"},
        {{kPattern, "7"}, "shot010_v007.exr"},
        {{kPattern, "0042"}, "shot010_v042.exr"},
        {{kPattern, "12345"}, "shot010_v12345.exr"},
        {{kPattern, "7", 1}, "shot010_v7.exr"},
        {{kPattern, "7", -2}, "shot010_v7.exr"},
        {{kPattern, InputValue{7}}, "shot010_v007.exr"},
        {{}, "!No input provided"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.inputs), c.expected) << c.expected;
}

TEST_F(GlobTagFormatTest, AliasesAreTriedInOrder) {
    // "Hero" finds the "hero" setting regardless of case, and its first alias "approved" gives
    // v002.
    const AnyMap tags = {{"wip", explicitTag()}, {"hero", aliasesOf({"approved", "latest"})}};
    EXPECT_EQ(format({kPattern, "Hero"}, tags), "shot010_v002.exr");
    // Removing the marker leaves "approved" with no file, so the next alias, "latest", is tried.
    std::filesystem::remove(tree.path(".shot010_v002.approved"));
    EXPECT_EQ(format({kPattern, "hero"}, tags), "shot010_v002.exr");  // "latest" hides 'wip'
    // The non-string alias 1 does not select v001; only "wip" takes effect, giving v003.
    const AnyMap mixed = {{"hero", AnyMap{{"alias", std::vector<std::any>{1, std::string("wip")}}}}};
    EXPECT_EQ(format({kPattern, "hero"}, mixed), "shot010_v003.exr");
    // No alias: the tag's own name is the one candidate.
    EXPECT_EQ(format({kPattern, "wip"}, {{"wip", aliasesOf({})}}), "shot010_v003.exr");
}

TEST_F(GlobTagFormatTest, DigitSelectorsBeyond32BitsRaise) {
    // A digit selector beyond int is not caught: std::out_of_range leaves format.
    EXPECT_THROW(functor.format({kPattern, "99999999999"}, under(tree.path())), std::out_of_range);
}

TEST(GlobTagFormat, WithoutAFamily) {
    GlobTestTree tree;
    GlobTagFunctor functor;
    const FunctorContext context = under(tree.path());
    // With no family, a number is padded to 3 digits, but "next" gives version 1 padded to 4
    // unless a width is given, so a width of 2 gives "01".
    EXPECT_EQ(outcome(functor.format({kPattern, "12"}, context)), "shot010_v012.exr");
    EXPECT_EQ(outcome(functor.format({kPattern, "next"}, context)), "shot010_v0001.exr");
    EXPECT_EQ(outcome(functor.format({kPattern, "NEXT", 2}, context)), "shot010_v01.exr");
    const std::string none = "!No files found matching pattern: shot010_v%TAG%.exr";
    EXPECT_EQ(outcome(functor.format({kPattern, "latest"}, context)), none);
    EXPECT_EQ(outcome(functor.format({kPattern}, context)), none);
    // A missing folder counts as an empty family for "next".
    EXPECT_EQ(outcome(functor.format({kPattern, "next"}, under(tree.path("missing")))),
              "shot010_v0001.exr");
    // Without a placeholder, "next" has no version to fill, and the pattern is reported as
    // matching nothing.
    EXPECT_EQ(outcome(functor.format({"plain.exr", "next"}, context)),
              "!No files found matching pattern: plain.exr");
}

TEST(GlobTagFormat, VersionsAndWidthsFromTheFamily) {
    GlobTestTree tree;
    // Only the two "a_v" files form the "a_v%TAG%.exr" family. "plate_x.exr" is the only member
    // for "plate_%TAG%.exr", since the .dpx file does not match ".exr".
    tree.files({"a_v5.exr", "a_v10.exr", "plate_x.exr", "plate_r012.dpx"});
    GlobTagFunctor functor;
    FunctorContext context = under(tree.path());
    // After versions 5 and 10, "next" is 11, unpadded.
    EXPECT_EQ(outcome(functor.format({"a_v%TAG%.exr", "next"}, context)), "a_v11.exr");
    EXPECT_EQ(outcome(functor.format({"a_v%TAG%.exr"}, context)), "a_v10.exr");
    // Without a placeholder "next" and digits are tag names.
    EXPECT_EQ(outcome(functor.format({"a_v5.exr", "next"}, context)),
              "!No files found with tags: next");
    EXPECT_EQ(outcome(functor.format({"a_v5.exr", "3"}, context)), "!No files found with tags: 3");
    // A version that cannot be read is never "latest".
    EXPECT_EQ(outcome(functor.format({"plate_%TAG%.exr"}, context)), "plate_x.exr");
    EXPECT_EQ(outcome(functor.format({"plate_%TAG%.exr", "latest"}, context)),
              "!No files found with tags: latest");
    EXPECT_EQ(outcome(functor.format({"plate_%TAG%.exr", "next"}, context)), "plate_001.exr");

    // The configured pattern reads versions from names. "plate_*.dpx" has no placeholder, so
    // "next" is only a tag name there.
    context.variables["tag_config"] = AnyMap{{"version_pattern", std::string("_r(\\d+)")}};
    EXPECT_EQ(outcome(functor.format({"plate_*.dpx", "next"}, context)),
              "!No files found with tags: next");
    // The literal '*' keeps the capture from applying: the version comes from the name.
    EXPECT_EQ(outcome(functor.format({"*_r%TAG%.dpx", "next"}, context)), "*_r013.dpx");
    // A non-string version_pattern is ignored, and the default reading of a_v5 and a_v10 still
    // gives 11.
    context.variables["tag_config"] = AnyMap{{"version_pattern", 5}};
    EXPECT_EQ(outcome(functor.format({"a_v%TAG%.exr", "next"}, context)), "a_v11.exr");
}

// A folder that cannot be listed fails every call that needs its family; a
// number asked for needs none (a member looping on itself fails nothing:
// GlobTagUnreadableEntryMendedFaults).
TEST(GlobTagMendedFaults, AFolderThatCannotBeReadFailsTheCall) {
    GlobTestTree tree;
    tree.loop("looped");
    GlobTagFunctor functor;
    const FunctorContext looped = under(tree.path("looped"));
    const std::string prefix = "!Cannot read the files of pattern: shot010_v%TAG%.exr (";
    // Every selector that needs the family fails. The message starts with this prefix, and the
    // reason follows the parenthesis.
    for (const std::vector<InputValue>& inputs :
         {std::vector<InputValue>{kPattern}, {kPattern, "next"}, {kPattern, "latest"}, {kPattern, "approved"}})
        EXPECT_EQ(outcome(functor.format(inputs, looped)).rfind(prefix, 0), 0u) << inputs.size();
    // An explicit number needs no listing, so it succeeds even in a folder that cannot be read.
    EXPECT_EQ(outcome(functor.format({kPattern, "1"}, looped)), "shot010_v001.exr");
}

TEST(GlobTagMendedFaults, AnInvalidVersionPatternFailsTheCall) {
    GlobTestTree tree;
    tree.files({"plate_a.exr"});
    FunctorContext context = under(tree.path());
    // "(" does not compile; format reports it as a failed call instead of throwing, and the
    // message continues with the regex error text.
    context.variables["tag_config"] = AnyMap{{"version_pattern", std::string("(")}};
    const FormatResult result = GlobTagFunctor().format({"plate_%TAG%.exr", "next"}, context);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message.rfind("Invalid version_pattern: ( (", 0), 0u) << result.message;
    EXPECT_TRUE(result.output.empty());
}

TEST(GlobTagMendedFaults, WidthsFromInputsAreCapped) {
    GlobTestTree tree;
    GlobTagFunctor functor;
    for (const InputValue& width : {InputValue{100000}, InputValue{std::string("2147483647")}}) {
        // A width of 100000 and the text "2147483647" are both capped so that the padded number is
        // 255 characters: 254 zeros plus "7".
        const FormatResult result = functor.format({"%TAG%", "7", width}, under(tree.path()));
        ASSERT_TRUE(result.success);
        EXPECT_EQ(result.output, std::string(254, '0') + "7");
    }
    tree.files({"v12.exr"});
    // Here the padded number is again 255 characters, 253 zeros plus "13", and the prefix and
    // suffix are added around it.
    EXPECT_EQ(outcome(functor.format({"v%TAG%.exr", "next", 1000}, under(tree.path()))),
              "v" + std::string(253, '0') + "13.exr");
}

TEST(GlobTagMendedFaults, NextAfterTheLargestVersionFails) {
    GlobTestTree tree;
    // "next" after the largest int fails and names that version instead of wrapping around.
    tree.files({"shot010_v2147483647.exr", "shot010_v001.exr"});
    const FormatResult result = GlobTagFunctor().format({kPattern, "next"}, under(tree.path()));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "No version follows 2147483647 for pattern: shot010_v%TAG%.exr");
    EXPECT_TRUE(result.output.empty());
}

TEST(GlobTagMendedFaults, TagSettingsAndMarkersCompareWithoutCase) {
    GlobTestTree tree;
    tree.files({"shot010_v001.exr", "shot010_v002.exr", "shot010_v003.exr",
                ".shot010_v002.APPROVED", ".shot010_v003.wip"});
    GlobTagFunctor functor;
    const auto format = [&](const char* selector, AnyMap tags) {
        return outcome(functor.format({kPattern, selector}, under(tree.path(), std::move(tags))));
    };
    // The marker ".APPROVED" matches the selector "approved".
    EXPECT_EQ(format("approved", {}), "shot010_v002.exr");
    EXPECT_EQ(format("Hero", {{"Hero", aliasesOf({"APPROVED"})}}), "shot010_v002.exr");
    // "hero" finds the "HERO" setting and its alias "Latest". The "WIP" explicit setting applies
    // to the ".wip" marker, so v003 is skipped and v002 is latest.
    EXPECT_EQ(format("hero", {{"HERO", aliasesOf({"Latest"})}, {"WIP", explicitTag()}}),
              "shot010_v002.exr");
    EXPECT_EQ(format("latest", {{"Wip", explicitTag()}}), "shot010_v002.exr");
    // The selector "WIP" matches the marker "wip" even though the setting's key is written in
    // lower case.
    EXPECT_EQ(format("WIP", {{"wip", explicitTag()}}), "shot010_v003.exr");
}

}  // namespace

// "next" never names an entry that is there, of any kind: folders, which are
// no members of the family, and links that loop, fail the call
// with a warning naming the entry, so that the next rule is tried.
TEST(GlobTagNextMendedFaults, NextNeverNamesAnEntryThatExists) {
    GlobTestTree tree;
    // Folders are never family members, so "v001" and the others can block "next" without changing
    // the versions it counts.
    tree.dirs({"v001", "v002", "v005", "sub/shot010_v004.exr"});
    tree.files({"shot010_v001.exr", "shot010_v002.exr", "shot010_v003.exr"});
    // This folder sits exactly where "next" after v003 would land.
    std::filesystem::create_directory(tree.path("shot010_v004.exr"));
    tree.loop("take_0001.exr");  // a link whose status cannot be read is no member either
    GlobTagFunctor functor;
    struct Case {
        std::vector<InputValue> inputs;
        AnyMap tags;
        const char* taken;
    };
    const Case cases[] = {
        {{"v%TAG%", "next", 3}, {}, "v001"},                  // no family: version 1
        {{kPattern, "next"}, {}, "shot010_v004.exr"},         // after the family
        {{kPattern, "hero"}, {{"hero", aliasesOf({"next"})}}, "shot010_v004.exr"},
        {{"take_%TAG%.exr", "next"}, {}, "take_0001.exr"},
    };
    for (const auto& [inputs, tags, taken] : cases) {
        LogCapture logs;
        kovra::setVerbosity(kovra::Verbosity::Info);
        const FormatResult result = functor.format(inputs, under(tree.path(), tags));
        EXPECT_FALSE(result.success) << taken;
        // The failure names the entry that was taken, and the warning also names the folder that
        // holds it.
        EXPECT_EQ(result.message, std::string("Next version exists already: ") + taken);
        EXPECT_TRUE(result.output.empty());
        EXPECT_NE(logs.take().find(std::string("glob_tag 'next' would name '") + taken +
                                   "', which exists already in " + tree.path()),
                  std::string::npos)
            << taken;
    }

    // Nor one that cannot be told apart from an entry.
    tree.loop("looped");
    // Under a self-looping link, whether "v0001" exists cannot be answered, and this fails with
    // its own message.
    EXPECT_EQ(outcome(functor.format({"looped/v%TAG%", "next"}, under(tree.path()))),
              "!Cannot tell whether the next version exists: looped/v0001");

    // Names that are free stay as they were; versions among files are picked
    // as before (a folder does not raise them).
    EXPECT_EQ(outcome(functor.format({"v%TAG%", "next", 3}, under(tree.path("sub")))), "v001");
    EXPECT_EQ(outcome(functor.format({kPattern, "next"}, under(tree.path("sub")))), "shot010_v0001.exr");
    // "v0001" is free even though "v001" exists, since names are compared exactly.
    EXPECT_EQ(outcome(functor.format({"v%TAG%", "next", 4}, under(tree.path()))), "v0001");
    // "latest" ignores the folder "shot010_v004.exr".
    EXPECT_EQ(outcome(functor.format({kPattern, "latest"}, under(tree.path()))), "shot010_v003.exr");
    // An explicit number is not checked for existence, so it names the folder and still succeeds.
    EXPECT_EQ(outcome(functor.format({kPattern, "4"}, under(tree.path()))), "shot010_v004.exr");
}
