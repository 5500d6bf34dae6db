// How far a search may go, in steps of the engine and never by the clock:
// each search has its own bound, large enough that the patterns of real
// paths read, and the searches of one resolver call share a larger one, so
// that a call whose patterns all run away still returns. The same pattern
// and text get the same answer on every machine, at any load.
#include "resolver_path_test_support.h"

#include <regex>

#include <kovra/loader/schema_matching.h>
#include <kovra/regex/bounded_regex.h>

#include "regex_test_support.h"
#include "regex_testing.h"

using namespace kovra;
using core::BoundedRegex;
using core::RegexOutcome;
using core::RegexSpan;

namespace {

// Nested quantifiers on a text that almost matches: no engine answers it
// within the bound.
const std::string kRunaway = std::string(40, 'a') + "!";

// A segment pattern whose first alternative tries every split of the
// component into four, on "ab_" n times and "q": some n^4/24 ways, about 12
// million steps for n = 100 and 48 million for n = 140.
const char* const kFourGroups = "(.+)_(.+)_(.+)_(.+)z|(.+)";

std::string fourGroupsComponent(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "ab_";
    return text + "q";
}

// A file name of n "a_" and "x.exr".
std::string longFileName(int n) {
    std::string name;
    for (int i = 0; i < n; ++i) name += "a_";
    return name + "x.exr";
}

const std::regex::flag_type kIcase = std::regex::ECMAScript | std::regex::icase;

using SearchBoundMendedFaults = path_test::SchemaFilesTest;
using SearchBudgetMendedFaults = path_test::SchemaFilesTest;

}  // namespace

// What a search answers under a given count of steps: a runaway pattern
// gives up under any count, a sound one answers once the count covers what
// it takes, and the same count gives the same answer every time.
TEST(SearchStepBound, OutcomesAtFixedStepCounts) {
    struct Case {
        const char* pattern;
        std::regex::flag_type flags;
        std::string text;
        bool whole;
        std::uint32_t steps;
        RegexOutcome expected;
    };
    const RegexOutcome yes = RegexOutcome::Match, no = RegexOutcome::NoMatch, gave_up = RegexOutcome::LimitExceeded;
    const std::string path = "/" + [] {
        std::string folders;
        for (int i = 0; i < 95; ++i) folders += "abcdefg/";
        return folders;
    }() + "abcdef/prod/x.exr";
    const char* const path_pattern = "(?!.*(tmp|bak)/)/prod/.*\\.exr$";
    const std::vector<Case> cases = {
        // Runaway: no count is enough.
        {"(a+)+$", kIcase, kRunaway, true, 1000, gave_up},
        {"(a+)+$", kIcase, kRunaway, true, 1000000, gave_up},
        {"(a+)+$", kIcase, kRunaway, false, 1000000, gave_up},
        {"(a|aa)+$", std::regex::ECMAScript, kRunaway, true, 5000000, gave_up},
        // Sound patterns on the same text need a few steps.
        {"(a+)!", kIcase, kRunaway, true, 100, yes},
        {"(a+)b", kIcase, kRunaway, true, 100, no},
        {"a!", std::regex::ECMAScript, kRunaway, false, 100, yes},
        // The four groups on 100 "ab_": some 12 million steps.
        {kFourGroups, kIcase, fourGroupsComponent(100), true, 1000000, gave_up},
        {kFourGroups, kIcase, fourGroupsComponent(100), true, 6000000, gave_up},
        {kFourGroups, kIcase, fourGroupsComponent(100), true, 30000000, yes},
        // A lookahead over the rest of a path of 778 bytes: some 300,000.
        {path_pattern, std::regex::ECMAScript, path, false, 30000, gave_up},
        {path_pattern, std::regex::ECMAScript, path, false, 3000000, yes},
        // A loop that gives back a run of 2,000 bytes one at a time takes a
        // step for each; one that matches on the way forward takes few.
        {"(?:a|b)*[^a]", std::regex::ECMAScript, std::string(2000, 'a'), true, 1000, gave_up},
        {"(?:a|b)*[^a]", std::regex::ECMAScript, std::string(2000, 'a'), true, 100000, no},
        {"(?:a|b)*c", std::regex::ECMAScript, std::string(2000, 'a') + "c", true, 1000, yes},
    };
    for (const Case& c : cases) {
        const BoundedRegex bounded(c.pattern, c.flags);
        for (int again = 0; again < 2; ++again) {
            const RegexOutcome outcome = c.whole ? bounded.matchWithin(c.text, c.steps) : bounded.searchWithin(c.text, c.steps);
            EXPECT_EQ(outcome, c.expected) << c.pattern << " on " << c.text.size() << " bytes, " << c.steps << " steps";
        }
    }
}

// The bound of a match or search on its own: enough for four greedy groups
// on components of "ab_" up to 140 times (about where a quiet machine read
// them under the old bound of a tenth of a second; a busy one stopped far
// sooner), not for 160 (some 82 million steps).
TEST(SearchStepBound, TheBoundOfOneSearch) {
    const BoundedRegex four(kFourGroups, kIcase);
    std::vector<RegexSpan> spans;
    for (const int n : {100, 120, 140}) {
        const std::string component = fourGroupsComponent(n);
        ASSERT_EQ(four.match(component, &spans), RegexOutcome::Match) << n;
        EXPECT_EQ(spans[5], RegexSpan(0, static_cast<int>(component.size()))) << n;
    }
    EXPECT_EQ(four.match(fourGroupsComponent(160)), RegexOutcome::LimitExceeded);
    // A search given an allowance of its own has that allowance alone.
    EXPECT_EQ(four.matchWithin(fourGroupsComponent(160), 100000000), RegexOutcome::Match);
}

// A segment pattern whose first alternative tries every split of a long file
// name: a million steps gave up on it, and the path read as ERROR. Names of
// 183 and 243 bytes read.
TEST_F(SearchBoundMendedFaults, ASegmentPatternOnALongFileNameMatches) {
    schema("files",
           "paths: { file: { pattern: '(.+)_(.+)_(.+)_(.+)\\\\.v(\\\\d+)\\\\.exr|(.+)\\\\.exr', "
           "targets: { stem: { group: 6 } }, endpoint: 'file' } }");
    auto r = resolver();
    for (const int n : {89, 119}) {
        const std::string name = longFileName(n);
        const auto result = r.contextFromPath("/r/" + name, std::nullopt, std::nullopt);
        ASSERT_EQ(result.status, ResolverStatus::SUCCESS) << name.size();
        EXPECT_EQ(std::any_cast<std::string>(result.context.at("stem")), name.substr(0, name.size() - 4));
    }
    EXPECT_EQ(longFileName(89).size(), 183u);
    EXPECT_EQ(longFileName(119).size(), 243u);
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

// The four groups on a component of 100 "ab_" read SUCCESS on a quiet
// machine and ERROR on a busy one, when the bound was a time. Now a call's
// searches share a count of steps: a few patterns that run away on the
// component leave it enough; more spend it, and the four groups then give
// up in that call alone.
TEST_F(SearchBudgetMendedFaults, WhatACallsPatternsSpentDecidesWhatItReads) {
    const std::string component = fourGroupsComponent(100);
    // Sibling segments tried before the four groups, each running away on
    // the component; enough of them spend the call's steps.
    const int enough = static_cast<int>(core::detail::kCallSteps / core::detail::kSearchSteps) + 1;
    const auto schemaWith = [&](const std::string& uid, int runaway) {
        std::string paths = "paths: { ";
        for (int i = 0; i < runaway; ++i)
            paths += "a" + std::to_string(100 + i) + ": { pattern: '(?:(?:ab_)+)+' }, ";
        paths += "b: { pattern: '" + std::string(kFourGroups) + "', targets: { last: { group: 5 } } } }";
        schema(uid, paths, "/" + uid);
    };
    schemaWith("none", 0);
    schemaWith("few", 2);
    schemaWith("many", enough);
    auto r = resolver();
    for (int again = 0; again < 2; ++again) {
        for (const char* uid : {"none", "few", "many"}) {
            const auto result = r.contextFromPath("/" + std::string(uid) + "/" + component, std::nullopt, std::nullopt);
            const bool reads = std::string(uid) != "many";
            EXPECT_EQ(result.status, reads ? ResolverStatus::SUCCESS : ResolverStatus::ERROR) << uid;
            if (reads) {
                EXPECT_EQ(std::any_cast<std::string>(result.context.at("last")), component) << uid;
            }
        }
    }
}

// 900 sibling segments whose patterns all run away on one component took
// about 3 s; the call now gives up on all but the first few after their
// first round, and the next call has steps of its own.
TEST_F(SearchBudgetMendedFaults, ACallWhosePatternsAllRunAwayGivesUpOnThem) {
    std::string paths = "paths: { ";
    for (int i = 0; i < 900; ++i)
        paths += "s" + std::to_string(i) + ": { pattern: '(a+)+$|x" + std::to_string(i) + "' }, ";
    schema("wide", paths + "}");
    auto r = resolver();
    ASSERT_EQ(r.contextFromPath("/r/x1", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
    EXPECT_EQ(r.contextFromPath("/r/" + kRunaway, std::nullopt, std::nullopt).status, ResolverStatus::ERROR);
    EXPECT_EQ(r.contextFromPath("/r/x899", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
}

// The steps a call shares, seen from its searches: a pattern that needs more
// than a first round answers until runaway searches have spent them, then
// gives up while one that needs less still answers; a scope opened inside
// another (a functor calling back into a resolver) shares the outer one's;
// a new call, or a search outside every call, has its own bound again.
TEST(SearchBudgetScopes, NestedScopesShareTheOutermostSteps) {
    const BoundedRegex runaway("(a+)+$");
    const BoundedRegex four(kFourGroups, kIcase);
    const BoundedRegex sound("(a+)!");
    const std::string component = fourGroupsComponent(100);
    const int enough = static_cast<int>(core::detail::kCallSteps / core::detail::kSearchSteps) + 1;
    {
        const core::SearchBudget outer;
        EXPECT_EQ(four.match(component), RegexOutcome::Match);
        for (int i = 0; i < enough; ++i) EXPECT_EQ(runaway.match(kRunaway), RegexOutcome::LimitExceeded);
        EXPECT_EQ(four.match(component), RegexOutcome::LimitExceeded);
        EXPECT_EQ(sound.match(kRunaway), RegexOutcome::Match);
        {
            const core::SearchBudget inner;
            EXPECT_EQ(four.match(component), RegexOutcome::LimitExceeded);
            EXPECT_EQ(sound.match(kRunaway), RegexOutcome::Match);
        }
        EXPECT_EQ(four.match(component), RegexOutcome::LimitExceeded);
    }
    EXPECT_EQ(four.match(component), RegexOutcome::Match);
    const core::SearchBudget fresh;
    EXPECT_EQ(four.match(component), RegexOutcome::Match);
}
