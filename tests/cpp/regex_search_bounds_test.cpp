// How long a search may run: about a tenth of a second on its own, so that
// patterns std::regex answers in well under a second read as it reads them,
// and about a second for all the searches of one resolver call together.
#include "resolver_path_test_support.h"

#include <chrono>
#include <functional>
#include <regex>

#include <kovra/loader/schema_matching.h>
#include <kovra/regex/bounded_regex.h>

#include "regex_test_support.h"
#include "regex_testing.h"

using namespace kovra;
using core::BoundedRegex;
using core::RegexOutcome;
using core::RegexSpan;
using regex_test::secondsOf;

namespace {

// Nested quantifiers on a text that almost matches: no engine answers it
// within the bound.
const std::string kRunaway = std::string(40, 'a') + "!";

using SearchBoundMendedFaults = path_test::SchemaFilesTest;
using SearchBudgetMendedFaults = path_test::SchemaFilesTest;

}  // namespace

// A segment pattern whose first alternative tries every split of a long file
// name: a million steps gave up on it, and the path read as ERROR.
TEST_F(SearchBoundMendedFaults, ASegmentPatternOnALongFileNameMatches) {
    std::string name;
    for (int i = 0; i < 89; ++i) name += "a_";
    name += "x.exr";
    ASSERT_EQ(name.size(), 183u);
    schema("files",
           "paths: { file: { pattern: '(.+)_(.+)_(.+)_(.+)\\\\.v(\\\\d+)\\\\.exr|(.+)\\\\.exr', "
           "targets: { stem: { group: 6 } }, endpoint: 'file' } }");
    auto r = resolver();
    const auto result = r.contextFromPath("/r/" + name, std::nullopt, std::nullopt);
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(std::any_cast<std::string>(result.context.at("stem")), name.substr(0, 179));
}

// A schema's path pattern with a lookahead over the rest of a long path.
TEST(SearchBoundSchemaPatternMendedFaults, APathPatternOnALongPathMatches) {
    KovraSchemaInfo info;
    info.uid = "prod";
    info.path_pattern = "(?!.*(tmp|bak)/)/prod/.*\\.exr$";
    const core::SchemaMatchTests tests(info);
    std::string folders = "/";
    for (int i = 0; i < 95; ++i) folders += "abcdefg/";
    const std::string path = folders + "abcdef/prod/x.exr";
    ASSERT_EQ(path.size(), 778u);
    EXPECT_TRUE(tests.fitsPathPattern(path));
    EXPECT_FALSE(tests.fitsPathPattern(folders + "abcdef/prod/tmp/x.exr"));
}

// Loops over what can match the empty text, searched at every position of a
// text they do not match in whole.
TEST(SearchBoundPatternMendedFaults, AnEmptyLoopSearchedInAShortTextMatches) {
    const std::string text = std::string(401, 'a') + "\n";
    std::smatch expected;
    ASSERT_TRUE(std::regex_search(text, expected, std::regex("(b?)*.*?$")));
    std::vector<RegexSpan> spans;
    ASSERT_EQ(BoundedRegex("(b?)*.*?$").search(text, &spans), RegexOutcome::Match);
    EXPECT_EQ(spans, regex_test::spansOf(expected, text));
}

// A search that runs away gives up after about a tenth of a second, not
// after a fixed count of steps; a sound one beside it is untouched.
TEST(SearchBoundPatternMendedFaults, ARunawaySearchGivesUpAfterATenthOfASecond) {
    const BoundedRegex runaway("(a+)+$");
    RegexOutcome outcome = RegexOutcome::Match;
    const double seconds = secondsOf([&] { outcome = runaway.search(kRunaway); });
    EXPECT_EQ(outcome, RegexOutcome::LimitExceeded);
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, 0.3);
    EXPECT_EQ(BoundedRegex("(a+)!").match(kRunaway), RegexOutcome::Match);
}

// 900 sibling segments whose patterns all run away on one component took
// about 3 s; the call now answers within about a second, and the next call
// has a second of its own.
TEST_F(SearchBudgetMendedFaults, ACallWhosePatternsAllRunAwayAnswersWithinAboutASecond) {
    std::string paths = "paths: { ";
    for (int i = 0; i < 900; ++i)
        paths += "s" + std::to_string(i) + ": { pattern: '(a+)+$|x" + std::to_string(i) + "' }, ";
    schema("wide", paths + "}");
    auto r = resolver();
    ASSERT_EQ(r.contextFromPath("/r/x1", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
    KovraContextResolve result;
    const double seconds = secondsOf([&] { result = r.contextFromPath("/r/" + kRunaway, std::nullopt, std::nullopt); });
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(r.contextFromPath("/r/x899", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
    // The second of the next call is its own: its first runaway search runs
    // its full time again.
    EXPECT_GT(secondsOf([&] { r.contextFromPath("/r/" + kRunaway, std::nullopt, std::nullopt); }), 0.5);
}

// A scope opened inside another (a functor calling back into a resolver)
// shares the outer one's second; ordinary patterns still answer once it is
// spent, and outside every scope a search has its own tenth of a second.
TEST(SearchBudgetScopes, NestedScopesShareTheOutermostSecond) {
    const BoundedRegex runaway("(a+)+$");
    {
        const core::SearchBudget outer;
        double spent = 0;
        for (int searches = 0; searches < 40; ++searches) {
            const double seconds = secondsOf([&] { EXPECT_NE(runaway.match(kRunaway), RegexOutcome::Match); });
            spent += seconds;
            if (seconds < 0.01) break;
        }
        EXPECT_GT(spent, 0.5);
        EXPECT_LT(spent, 1.5);
        {
            const core::SearchBudget inner;
            EXPECT_LT(secondsOf([&] { runaway.match(kRunaway); }), 0.01);
            EXPECT_EQ(BoundedRegex("(a+)!").match(kRunaway), RegexOutcome::Match);
        }
        EXPECT_LT(secondsOf([&] { runaway.match(kRunaway); }), 0.01);
    }
    EXPECT_GT(secondsOf([&] { runaway.match(kRunaway); }), 0.05);
    const core::SearchBudget fresh;
    EXPECT_GT(secondsOf([&] { runaway.match(kRunaway); }), 0.05);
}
