/*
 * Tests the helpers behind GlobTagFunctor. They cover regex escaping, the glob text, regex text
 * and capture of TagPattern, version extraction, bounded integer parsing, naming of output kinds,
 * marker entries and family listing. A second group times a version pattern that backtracks badly.
 * It checks that extractVersion gives up on one name within a bound, that GlobTagFunctor goes on
 * with the other members and warns, and that a name given up on is remembered. Because of that
 * memory, a repeated call costs far less and each name warns only once.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/core/logging.h>
#include <kovra/functors/glob_tag_files.h>
#include <kovra/functors/glob_tag_functor.h>

#include "glob_test_tree.h"
#include "log_capture.h"

namespace {

namespace glob_tag = kovra::functors::glob_tag;
using kovra::FunctorOutput;
using Names = std::vector<std::string>;

// Exactly the fourteen characters "$()*+.?[\]^{|}" get a backslash. Characters such as '-', '/',
// '%' and ',' pass unchanged.
TEST(GlobTagFiles, EscapeRegexEscapesTheFourteenSpecials) {
    EXPECT_EQ(glob_tag::escapeRegex("shot010_v"), "shot010_v");
    EXPECT_EQ(glob_tag::escapeRegex(".exr"), "\\.exr");
    EXPECT_EQ(glob_tag::escapeRegex("$()*+.?[\\]^{|}"),
              "\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}");
    EXPECT_EQ(glob_tag::escapeRegex("-/%,"), "-/%,");
}

TEST(GlobTagFiles, PatternTexts) {
    struct Case {
        const char* pattern;
        const char* glob_text;
        const char* tag_expression;
    };
    // Only the first %TAG% is a placeholder: it becomes '*' in the glob text and "(.*)" in the tag
    // expression, and any later %TAG% stays literal. A literal '*' in the pattern is escaped in
    // the expression. Without a placeholder the expression is empty and hasPlaceholder is false.
    const Case cases[] = {
        {"shot010_v%TAG%.exr", "shot010_v*.exr", "shot010_v(.*)\\.exr"},
        {"*_v%TAG%.exr", "*_v*.exr", "\\*_v(.*)\\.exr"},
        {"plain.exr", "plain.exr", ""},
        {"a%TAG%b%TAG%", "a*b%TAG%", "a(.*)b%TAG%"},
    };
    for (const auto& c : cases) {
        const glob_tag::TagPattern pattern(c.pattern);
        EXPECT_EQ(pattern.globText(), c.glob_text);
        EXPECT_EQ(pattern.tagExpression(), c.tag_expression);
        EXPECT_EQ(pattern.hasPlaceholder(), *c.tag_expression != '\0');
    }
    // render replaces only the first placeholder, which matches how globText treats a second one.
    EXPECT_EQ(glob_tag::TagPattern("a%TAG%b%TAG%").render("7"), "a7b%TAG%");
    EXPECT_EQ(glob_tag::TagPattern("plain").render("7"), "plain");
}

// The capture is matched by hand; it must be what the tag expression gives.
TEST(GlobTagFiles, CaptureAgreesWithTheTagExpression) {
    // The names include '\n' and '\r', which '.' in std::regex's default ECMAScript grammar does
    // not match. The hand-made capture must refuse them too.
    const char* patterns[] = {"shot010_v%TAG%.exr", "*_v%TAG%.exr", "SHOT_v%TAG%.exr",
                              "%TAG%", "a.%TAG%.b", "plain.exr", "x%TAG%x"};
    const char* names[] = {"shot010_v002.exr", "a_v1.exr", "*_v7.exr", "shot_v003.exr",
                           "SHOT_v.exr",       "a.b",      "a.1.b",    "plain.exr",
                           "x",                "xx",       "xax",      "shot010_v0\n1.exr",
                           "a.\r.b"};
    for (const char* p : patterns) {
        const glob_tag::TagPattern pattern(p);
        for (const char* n : names) {
            // expected stays empty when the pattern has no placeholder or the whole name does not
            // match.
            std::optional<std::string> expected;
            std::smatch m;
            const std::string name = n;
            if (pattern.hasPlaceholder()) {
                const std::regex re(pattern.tagExpression());
                // regex_match requires the whole name to match. With "x%TAG%x", "x" gives no
                // capture, "xx" captures "" and "xax" captures "a".
                if (std::regex_match(name, m, re)) expected = m.str(1);
            }
            EXPECT_EQ(pattern.capture(name), expected) << p << " / " << n;
        }
    }
}

TEST(GlobTagFiles, ExtractVersionReadsTheFirstGroupOfTheFirstMatch) {
    struct Case {
        const char* text;
        const char* pattern;
        int version;
    };
    // Only the first match of the search is read, and only its group 1. "v2_v3" therefore gives 2,
    // and " 12" parses to 12 past its leading space. The result is -1 when there is no match, no
    // group, an unmatched optional group, or a number beyond int.
    const Case cases[] = {
        {"shot010_v007.exr", "v(\\d+)", 7},    {"v2_v3", "v(\\d+)", 2},
        {"shot010.exr", "v(\\d+)", -1},        {"shot_v99999999999", "v(\\d+)", -1},
        {"shot_v12", "v\\d+", -1},             {"plate_r012.dpx", "_r(\\d+)", 12},
        {"a_v-4", "v(-?\\d+)", -4},            {"ab", "a(x)?b", -1},
        {"v 12x", "v( ?\\d+)", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_tag::extractVersion(c.text, c.pattern), c.version) << c.text;
    // An invalid pattern is not caught here: std::regex_error leaves extractVersion.
    EXPECT_THROW(glob_tag::extractVersion("v1", "("), std::regex_error);
}

// Like std::stoi, it skips leading whitespace, takes an optional sign and stops at the first
// non-digit. Where stoi would throw, on no digits or a value outside int, it gives nullopt
// instead.
TEST(GlobTagFiles, ParseLeadingIntIsStoiWithoutThrowing) {
    EXPECT_EQ(glob_tag::parseLeadingInt("007"), 7);
    EXPECT_EQ(glob_tag::parseLeadingInt("  -12abc"), -12);
    EXPECT_EQ(glob_tag::parseLeadingInt("+3"), 3);
    EXPECT_EQ(glob_tag::parseLeadingInt("2147483647"), 2147483647);
    // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit an
    // int.
    EXPECT_EQ(glob_tag::parseLeadingInt("-2147483648"), -2147483647 - 1);
    for (const char* bad : {"", "abc", "-", " +x", "2147483648", "99999999999999999999", "x1"})
        EXPECT_EQ(glob_tag::parseLeadingInt(bad), std::nullopt) << bad;
}

TEST(GlobTagFiles, NormalizeOutputKind) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* kind;
    };
    // Names are compared without case. "version", "ver" and "v" mean version; names containing
    // "tags" or "tag_list" mean tags; "tag" alone or as a suffix means tag; anything else means
    // name. The first option other than "?" overrides the output's own name, so {"version", {"?",
    // "file"}} is a name, and {"Tag", "version"} is a tag.
    const Case cases[] = {
        {"version", {}, "version"},  {"ver", {}, "version"},    {"v", {}, "version"},
        {"tags", {}, "tags"},        {"tag_list", {}, "tags"},  {"myTags", {}, "tags"},
        {"tagsAll", {}, "tags"},     {"shot_tags", {}, "tags"}, {"tag", {}, "tag"},
        {"Tag", {}, "tag"},          {"single_tag", {}, "tag"}, {"file", {}, "name"},
        {"other", {}, "name"},       {"tag", {"version"}, "version"},
        {"take", {"VER"}, "version"}, {"version", {"?", "file"}, "name"},
        {"x", {"?", "tag_list"}, "tags"}, {"x", {"Tag", "version"}, "tag"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_tag::normalizeOutputKind(FunctorOutput{c.name, c.options}), c.kind) << c.name;
}

TEST(GlobTagFiles, MarkersBelongToEveryFileOfTheSameStem) {
    // The prefix is a dot, then the name up to its last dot, then a dot; a name without a dot is
    // used whole. A leading dot does not start an extension, so ".hidden" gives "..hidden.".
    EXPECT_EQ(glob_tag::markerPrefix("take.final.exr"), ".take.final.");
    EXPECT_EQ(glob_tag::markerPrefix("noext"), ".noext.");
    EXPECT_EQ(glob_tag::markerPrefix(".hidden"), "..hidden.");
    // Tags are the rest of each entry after the prefix, in entry order and with case kept. An
    // entry that is only the prefix gives no tag. ".shot010_v0021.x" does not start with
    // ".shot010_v002.", and the visible file has no leading dot, so neither is a marker.
    const Names entries = {".shot010_v002.approved", ".shot010_v002.client.ok", ".shot010_v002.",
                           ".shot010_v002.APPROVED", "shot010_v002.exr", ".shot010_v0021.x"};
    const Names tags = {"approved", "client.ok", "APPROVED"};
    EXPECT_EQ(glob_tag::tagMarkers(entries, "shot010_v002.exr"), tags);
    EXPECT_EQ(glob_tag::tagMarkers(entries, "shot010_v002.dpx"), tags);
    // Markers follow the stem, so any extension of v002 gets the same tags and v003 gets none.
    EXPECT_TRUE(glob_tag::tagMarkers(entries, "shot010_v003.exr").empty());
}

TEST(GlobTagFiles, FamiliesHoldVisibleFilesMatchedByTheGlobText) {
    GlobTestTree tree;
    // The glob "shot010_v*.exr", compared without case, picks the two visible files. Dot-prefixed
    // entries go to marker_names instead of members, and the .dpx file matches neither list.
    tree.files({"shot010_v001.exr", "SHOT010_V002.EXR", ".shot010_v003.exr", ".shot010_v001.ok",
                "shot010_v004.dpx"});
    // A folder whose name fits the glob is not a member.
    tree.dirs({"shot010_v009.exr"});
    const glob_tag::FamilyListing listing =
        glob_tag::listFamily(tree.path(), glob_tag::TagPattern("shot010_v%TAG%.exr"));
    EXPECT_FALSE(listing.failure);
    std::set<std::string> members;
    for (const auto& member : listing.members) {
        members.insert(member.name);
        // The glob ignores case; the capture does not.
        EXPECT_EQ(member.capture.has_value(), member.name == "shot010_v001.exr") << member.name;
    }
    EXPECT_EQ(members, (std::set<std::string>{"shot010_v001.exr", "SHOT010_V002.EXR"}));
    // marker_names holds every dot-prefixed entry, even ".shot010_v003.exr", and is compared as a
    // set since its order is not asserted.
    EXPECT_EQ(std::set<std::string>(listing.marker_names.begin(), listing.marker_names.end()),
              (std::set<std::string>{".shot010_v003.exr", ".shot010_v001.ok"}));

    // A missing folder, a file and an empty path are all not failures; they just give no members.
    for (const std::string& missing : {tree.path("nothing"), tree.path("shot010_v001.exr"),
                                       std::string()}) {
        const auto none = glob_tag::listFamily(missing, glob_tag::TagPattern("*"));
        EXPECT_FALSE(none.failure) << missing;
        EXPECT_TRUE(none.members.empty());
    }
}

}  // namespace

namespace {

// steady_clock is monotonic, so the elapsed time cannot go negative if the wall clock is changed
// during the run.
double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Nested quantifiers that fail late: exponential on a backtracking engine
// without a bound, a few milliseconds with it.
constexpr const char* kRunaway = "v(\\d+)(a|aa)+\\.";
// "v(\d+)" takes "v9". Then (a|aa)+ can split the 40 a's in a number of ways that grows like the
// Fibonacci numbers, about 1.6e8 here, and every split fails at 'b' where '.' is needed.
const std::string kRunawayName = "take_v9" + std::string(40, 'a') + "b.exr";

// A call on the family in the tree, with kRunaway as its version pattern.
kovra::FunctorContext runawayVersions(const GlobTestTree& tree) {
    kovra::FunctorContext context;
    context.parent = tree.path();
    // The version pattern reaches the functor through the "tag_config" variable under
    // "version_pattern".
    context.variables["tag_config"] = kovra::AnyMap{{"version_pattern", std::string(kRunaway)}};
    return context;
}

}  // namespace

// The expected value is built straight from std::regex_search, so extractVersion must give the
// same groups. For example, "v(\d+)|r(\d+)" on "r5" leaves group 1 unmatched, so -1. "(\d*)v(\d+)"
// on "v3" matches group 1 empty, and parseLeadingInt of "" gives -1. "(v(\d))+" on "v1v2" makes
// group 1 "v2", which is not a number.
TEST(GlobTagVersionPatternBoundMendedFaults, GroupsAreThoseOfStdRegex) {
    const std::pair<const char*, const char*> cases[] = {
        {"(?:v(\\d+)|x)+", "v12x"}, {"v(\\d+)|r(\\d+)", "r5"},   {"(?=v(\\d+))v1", "v12"},
        {"(v(\\d))+", "v1v2"},      {"(\\d*)v(\\d+)", "v3"},     {"v(\\d+)$", "v1_v2"},
        {"V(\\d+)", "v4"},          {"(a|ab)(\\d+)", "ab7"},     {"_r(\\d+)", "plate_r012.dpx"},
    };
    for (const auto& [pattern, text] : cases) {
        std::smatch match;
        const std::string subject = text;
        int expected = -1;
        // match.size() > 1 guards against patterns that have no group at all.
        if (std::regex_search(subject, match, std::regex(pattern)) && match.size() > 1 && match[1].matched)
            expected = glob_tag::parseLeadingInt(match.str(1)).value_or(-1);
        EXPECT_EQ(glob_tag::extractVersion(subject, pattern), expected) << pattern << " / " << text;
    }
}

TEST(GlobTagVersionPatternBoundMendedFaults, ARunawayPatternGivesUpOnOneName) {
    // The name is 7 + 244 + 4 = 255 bytes, the usual limit for one file name.
    const std::string longest = "take_v9" + std::string(244, 'a') + "b.exr";  // 255 bytes
    for (const std::string& name : {kRunawayName, longest}) {
        int version = 0;
        // Giving up must happen well under 100 ms, and the result then counts as no version (-1).
        EXPECT_LT(millisecondsOf([&] { version = glob_tag::extractVersion(name, kRunaway); }), 100.0)
            << name.size();
        EXPECT_EQ(version, -1);
    }
    // "take_v7aa.exr" matches at once ("v7", "aa", then "."), so the bound leaves normal names
    // alone.
    EXPECT_EQ(glob_tag::extractVersion("take_v7aa.exr", kRunaway), 7);
}

// The name given up on has no version; the rest of the family keeps theirs,
// and the schema's author is told at warn.
TEST(GlobTagVersionPatternBoundMendedFaults, TheFamilyGoesOnWithAWarning) {
    GlobTestTree tree;
    tree.files({"take_v7aa.exr", kRunawayName.c_str()});
    const kovra::FunctorContext context = runawayVersions(tree);
    kovra::functors::GlobTagFunctor functor;

    LogCapture capture;
    // Info verbosity lets the warning reach the capture.
    kovra::setVerbosity(kovra::Verbosity::Info);
    kovra::ParseResult parsed;
    kovra::FormatResult latest;
    const double ms = millisecondsOf([&] {
        // The runaway name has no version. parse picks "take_v7aa.exr", which also comes first in
        // byte order since '7' < '9'. "latest" picks it as the only member with a version.
        parsed = functor.parse({"take_*.exr"}, {FunctorOutput{"name", {}}, FunctorOutput{"version", {}}}, context);
        latest = functor.format({"take_*.exr", "latest"}, context);
    });
    EXPECT_LT(ms, 500.0);
    ASSERT_TRUE(parsed.success) << parsed.message;
    EXPECT_EQ(std::any_cast<std::string>(parsed.outputs.at("name").value), "take_v7aa.exr");
    EXPECT_EQ(std::any_cast<int>(parsed.outputs.at("version").value), 7);
    EXPECT_EQ(latest.output, "take_v7aa.exr") << latest.message;
    const std::string logs = capture.take();
    // The warning quotes the pattern, the length of the name and the reason, and says the name
    // counts as no match.
    EXPECT_NE(logs.find("version_pattern 'v(\\d+)(a|aa)+\\.' of glob_tag gave up on a text of " +
                        std::to_string(kRunawayName.size()) +
                        " characters (match limit exceeded): counted as no match"),
              std::string::npos)
        << logs;
}

// A folder of a thousand names the version pattern gives up on cost 10 s a
// call, with a warning per name each time. A file name is short, so the
// pattern gives up on one far sooner than on a component, and a name given
// up on is remembered with the compiled pattern: the first call costs well
// under a second, the next far less, and each name warns once.
TEST(GlobTagVersionPatternBoundMendedFaults, AFolderOfNamesGivenUpOnCostsLittleAndWarnsOnce) {
    GlobTestTree tree;
    constexpr int kNames = 1000;
    for (int i = 0; i < kNames; ++i) {
        // Each name differs by its index, so each is a separate text that the pattern gives up on.
        const std::string name = "take_" + std::to_string(i) + "_v9" + std::string(40, 'a') + "b.exr";
        tree.files({name.c_str()});
    }
    tree.files({"take_v7aa.exr"});
    const kovra::FunctorContext context = runawayVersions(tree);
    kovra::functors::GlobTagFunctor functor;

    LogCapture capture;
    kovra::setVerbosity(kovra::Verbosity::Info);
    const auto parse = [&] {
        const kovra::ParseResult parsed =
            functor.parse({"take_*.exr"}, {FunctorOutput{"name", {}}, FunctorOutput{"version", {}}}, context);
        ASSERT_TRUE(parsed.success) << parsed.message;
        EXPECT_EQ(std::any_cast<std::string>(parsed.outputs.at("name").value), "take_v7aa.exr");
        EXPECT_EQ(std::any_cast<int>(parsed.outputs.at("version").value), 7);
    };
    // The first call pays for the 1000 give-ups; the second must take under a quarter of that,
    // which it can only do if those give-ups are remembered.
    const double first = millisecondsOf(parse);
    const double next = millisecondsOf(parse);
    EXPECT_LT(first, 1000.0);
    EXPECT_LT(next, first / 4);
    const std::string logs = capture.take();
    std::size_t warnings = 0;
    for (std::size_t at = logs.find("gave up on a text"); at != std::string::npos;
         at = logs.find("gave up on a text", at + 1))
        ++warnings;
    // Over two calls there is exactly one warning per name and none for "take_v7aa.exr".
    EXPECT_EQ(warnings, static_cast<std::size_t>(kNames));
}
