// A family member whose status cannot be read (a link to itself) is passed
// over: the rest of the family stands, in both directions, and a path read
// and written through it comes back the same.

#include <any>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/core/logging.h>
#include <kovra/functors/glob_tag_functor.h>

#include "glob_test_tree.h"
#include "log_capture.h"
#include "resolver_path_test_support.h"
#include "result_description.h"

using namespace kovra;
using namespace path_test;

namespace {

constexpr const char* kPattern = "shot_v%TAG%.exr";

// shot_v001.exr, shot_v002.exr (tagged 'approved') and, in the looped tree,
// shot_v009.exr -> shot_v009.exr.
class GlobTagUnreadableEntryMendedFaults : public SchemaFilesTest {
protected:
    GlobTagUnreadableEntryMendedFaults() {
        // Both trees get the same members and tag file; only looped gains the self-link, so
        // running each case on both shows the link changes nothing.
        for (const GlobTestTree* tree : {&clean, &looped})
            tree->files({"shot_v001.exr", "shot_v002.exr", ".shot_v002.approved"});
        looped.loop("shot_v009.exr");
    }
    // No tag_config is set, so versions are read without any version_pattern.
    static FunctorContext under(const GlobTestTree& tree) {
        FunctorContext context;
        context.parent = tree.path();
        return context;
    }
    GlobTestTree clean;
    GlobTestTree looped;
    functors::GlobTagFunctor functor;
};

// Folds both outcomes into one string, marking a failure by a leading '!' so a single table can
// expect either.
std::string outcome(const FormatResult& result) { return result.success ? result.output : "!" + result.message; }

TEST_F(GlobTagUnreadableEntryMendedFaults, TheFamilyStandsInBothDirections) {
    struct Case {
        std::vector<InputValue> inputs;
        const char* expected;
    };
    // The unreadable v009 plays no part: the bare pattern and 'latest' give v002, 'next' gives
    // v003, a number formats even with no file of that version, and a tag that no member carries
    // fails.
    const Case cases[] = {
        {{kPattern}, "shot_v002.exr"},
        {{kPattern, "latest"}, "shot_v002.exr"},
        {{kPattern, "next"}, "shot_v003.exr"},
        {{kPattern, "approved"}, "shot_v002.exr"},
        {{kPattern, "3"}, "shot_v003.exr"},
        {{kPattern, "client"}, "!No files found with tags: client"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(functor.format(c.inputs, under(looped))), c.expected) << c.expected;
        EXPECT_EQ(outcome(functor.format(c.inputs, under(clean))), c.expected) << c.expected;
    }

    // Two readable members match, so the name is ambiguous; version 2 and the single 'approved'
    // tag come from v002.
    const std::vector<FunctorOutput> outputs = {{"name", {}}, {"version", {}}, {"tags", {}}};
    for (const GlobTestTree* tree : {&looped, &clean}) {
        const ParseResult parsed = functor.parse({kPattern}, outputs, under(*tree));
        ASSERT_TRUE(parsed.success) << parsed.message;
        EXPECT_EQ(std::any_cast<std::string>(parsed.outputs.at("name").value), "shot_v002.exr");
        EXPECT_TRUE(parsed.outputs.at("name").is_ambiguous);
        EXPECT_EQ(std::any_cast<int>(parsed.outputs.at("version").value), 2);
        const auto tags = std::any_cast<std::vector<std::any>>(parsed.outputs.at("tags").value);
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(std::any_cast<std::string>(tags.front()), "approved");
    }
    // The link alone is no family.
    GlobTestTree lone;
    lone.loop("shot_v009.exr");
    // With no readable member, 'next' gives version 1, written with four digits as the expected
    // name shows, and parse finds no match at all.
    EXPECT_EQ(outcome(functor.format({kPattern, "next"}, under(lone))), "shot_v0001.exr");
    EXPECT_EQ(functor.parse({kPattern}, outputs, under(lone)).message, "No matches for pattern: shot_v%TAG%.exr");
}

TEST_F(GlobTagUnreadableEntryMendedFaults, TheEntryIsNamedAtDebug) {
    {
        // At Info the passed-over entry is not named; the enclosing scope ends this capture before
        // the Flow capture starts.
        LogCapture info;
        setVerbosity(Verbosity::Info);
        ASSERT_TRUE(functor.parse({kPattern}, {}, under(looped)).success);
        EXPECT_EQ(info.take().find("shot_v009.exr"), std::string::npos);
    }
    LogCapture flow;
    setVerbosity(Verbosity::Flow);
    ASSERT_TRUE(functor.format({kPattern, "latest"}, under(looped)).success);
    const std::string logs = flow.take();
    // At Flow the format call logs the entry, its folder and why it was passed over; only the
    // start of the reason is fixed.
    EXPECT_NE(logs.find("glob_tag passes over 'shot_v009.exr' in " + looped.path() +
                        ": its status cannot be read ("),
              std::string::npos)
        << logs;
}

// Read, write and read back through a schema whose leaf reads the newest
// member and writes the version it is given: a number, "latest" or "next".
TEST_F(GlobTagUnreadableEntryMendedFaults, APathReadsWritesAndReadsBack) {
    // The leaf reads its version from the file name as group 1, fills newest and newest_version
    // through glob_tag while parsing, and formats the given version through glob_tag.
    schema("takes", R"(paths: { file: {
      pattern: 'shot_v(\\d{3})\\.exr', endpoint: 'file',
      targets: { version: { group: 1, type: 'int' } },
      parse: { expressions: ['$glob_tag(shot_v%TAG%.exr) -> newest:name, newest_version:version'],
               targets: { newest: 'newest', newest_version: 'newest_version' } },
      format: '$glob_tag(shot_v%TAG%.exr, {version})' } })",
           looped.path());
    auto r = resolver();
    const std::string path = looped.path("shot_v001.exr");
    const auto read = r.contextFromPath(path, std::nullopt, std::nullopt);
    ASSERT_EQ(read.status, ResolverStatus::SUCCESS) << describe(read);
    EXPECT_EQ(intAt(read.context, "version"), 1);
    // The path's own version is 1, while newest comes from the folder's newest readable member,
    // v002.
    EXPECT_EQ(textAt(read.context, "newest"), "shot_v002.exr");
    EXPECT_EQ(intAt(read.context, "newest_version"), 2);

    const std::vector<std::string> file = {"file"};
    const auto written = r.pathFromContext(read.context, file, std::nullopt);
    ASSERT_EQ(written.status, ResolverStatus::SUCCESS) << describe(written);
    // Writing the read context back must give the very path it was read from.
    EXPECT_EQ(written.resolved_path, path);
    const auto back = r.contextFromPath(*written.resolved_path, std::nullopt, std::nullopt);
    EXPECT_EQ(describe(back), describe(read));

    for (const auto& [version, name] : {std::pair<const char*, const char*>{"latest", "shot_v002.exr"},
                                        {"next", "shot_v003.exr"}}) {
        // The version is given as text; 'latest' and 'next' resolve to v002 and v003, and reading
        // either back still reports v002 as newest, since only v001 and v002 exist as files.
        const auto chosen = r.pathFromContext(ctx({{"version", std::string(version)}}), file, std::nullopt);
        ASSERT_EQ(chosen.status, ResolverStatus::SUCCESS) << version << ": " << describe(chosen);
        EXPECT_EQ(chosen.resolved_path, looped.path(name));
        const auto again = r.contextFromPath(*chosen.resolved_path, std::nullopt, std::nullopt);
        EXPECT_EQ(again.status, ResolverStatus::SUCCESS) << describe(again);
        EXPECT_EQ(textAt(again.context, "newest"), "shot_v002.exr");
    }
}

}  // namespace
