// How far a search may go, in steps of the engine and never by the clock:
// each search has its own bound, large enough that the patterns of real
// paths read, and the searches of one resolver call share a larger one, so
// that a call whose patterns all run away still returns. The same pattern
// and text get the same answer on every machine, at any load.
#include "resolver_path_test_support.h"

#include <memory>
#include <optional>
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
// it takes, and the same count gives the same answer every time. A whole
// match is searched for as the pattern between '^' and '$'.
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
        const BoundedRegex bounded(c.whole ? "^(?:" + std::string(c.pattern) + ")$" : c.pattern, c.flags);
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(bounded.searchWithin(c.text, c.steps), c.expected)
                << c.pattern << " on " << c.text.size() << " bytes, " << c.steps << " steps";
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
    const BoundedRegex whole_four("^(?:" + std::string(kFourGroups) + ")$", kIcase);
    EXPECT_EQ(whole_four.searchWithin(fourGroupsComponent(160), 100000000), RegexOutcome::Match);
    EXPECT_EQ(whole_four.searchWithin(fourGroupsComponent(100), 1000000), RegexOutcome::LimitExceeded);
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

namespace {

// Segments tried on a component of 100 "ab_", in key order: `runaway`
// siblings that each run away on it, the four groups (target "last"), and a
// sound pattern that needs few steps (target "tail").
std::string componentSegments(int runaway) {
    std::string paths;
    for (int i = 0; i < runaway; ++i) paths += "a" + std::to_string(100 + i) + ": { pattern: '(?:(?:ab_)+)+' }, ";
    return paths + "b: { pattern: '" + std::string(kFourGroups) + "', targets: { last: { group: 5 } } }, " +
           "c: { pattern: '(?:ab_)+(q)', targets: { tail: { group: 1 } } }";
}

// Runaway siblings enough to spend a call's steps: each takes at least one
// search's allowance.
const int kEnoughToSpend = static_cast<int>(core::detail::kCallSteps / core::detail::kSearchSteps) + 1;

}  // namespace

// The four groups on a component of 100 "ab_" read SUCCESS on a quiet
// machine and ERROR on a busy one, when the bound was a time. Now a call's
// searches share a count of steps: a few patterns that run away on the
// component leave it enough; more spend it, and the four groups then give
// up in that call alone, while a pattern that needs few steps still reads.
TEST_F(SearchBudgetMendedFaults, WhatACallsPatternsSpentDecidesWhatItReads) {
    const std::string component = fourGroupsComponent(100);
    schema("none", "paths: { " + componentSegments(0) + " }", "/none");
    schema("few", "paths: { " + componentSegments(2) + " }", "/few");
    schema("many", "paths: { " + componentSegments(kEnoughToSpend) + " }", "/many");
    auto r = resolver();
    for (int again = 0; again < 2; ++again) {
        for (const std::string uid : {"none", "few", "many"}) {
            const auto result = r.contextFromPath("/" + uid + "/" + component, std::nullopt, std::nullopt);
            ASSERT_EQ(result.status, ResolverStatus::SUCCESS) << uid;
            if (uid == "many") {
                EXPECT_EQ(std::any_cast<std::string>(result.context.at("tail")), "q");
                EXPECT_EQ(result.context.count("last"), 0u);
            } else {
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

namespace {

// Echoes its input; when told to, it first reads a path through the
// resolver that runs it and keeps what that nested call answered.
class ReadingBack : public IFunctor {
public:
    ReadingBack(resolvers::GenericResolver*& resolver, std::optional<std::string>& path,
                std::vector<ResolverStatus>& answers)
        : resolver_(resolver), path_(path), answers_(answers) {}

    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext&) override {
        if (path_) answers_.push_back(resolver_->contextFromPath(*path_, std::nullopt, std::nullopt).status);
        ParseResult result;
        result.success = true;
        for (const FunctorOutput& output : outputs)
            result.outputs[output.name] = ResolvedValue{std::get<std::string>(inputs.front()), false};
        return result;
    }

    FormatResult format(const std::vector<InputValue>&, const FunctorContext&) override { return {}; }

private:
    resolvers::GenericResolver*& resolver_;
    std::optional<std::string>& path_;
    std::vector<ResolverStatus>& answers_;
};

}  // namespace

// A call made from inside another (a functor calling back into the
// resolver) shares the outer call's steps: what the nested call spends, the
// outer one no longer has.
TEST_F(SearchBudgetMendedFaults, ANestedCallSharesTheOuterCallsSteps) {
    KovraFunctorInfo info;
    info.uid = "tests.steps.ReadingBack";
    info.name = "reading_back";
    info.module = "tests.steps";
    resolvers::GenericResolver* calling = nullptr;
    std::optional<std::string> nested_path;
    std::vector<ResolverStatus> answers;
    core::Registry::instance(registry_name).registerFunctor(info, [&] {
        return std::make_shared<ReadingBack>(calling, nested_path, answers);
    });
    const std::string component = fourGroupsComponent(100);
    schema("many", "paths: { " + componentSegments(kEnoughToSpend) + " }", "/many");
    schema("outer",
           "paths: { show: { pattern: '[a-z]+', parse: { expressions: ['$reading_back({value}) -> echoed'], "
           "targets: { show: 'echoed' } }, paths: { " +
               componentSegments(0) + " } } }",
           "/outer");
    auto r = resolver();
    calling = &r;
    const std::string path = "/outer/demo/" + component;
    // Without the nested call the four groups read; with it, the nested
    // call's runaway siblings spend the steps the outer call shares.
    for (const bool nested : {false, true, false}) {
        nested_path = nested ? std::optional<std::string>("/many/" + component) : std::nullopt;
        answers.clear();
        const auto result = r.contextFromPath(path, std::nullopt, std::nullopt);
        ASSERT_EQ(result.status, ResolverStatus::SUCCESS) << nested;
        EXPECT_EQ(std::any_cast<std::string>(result.context.at("show")), "demo");
        if (nested) {
            EXPECT_EQ(answers, std::vector<ResolverStatus>{ResolverStatus::SUCCESS});
            EXPECT_EQ(std::any_cast<std::string>(result.context.at("tail")), "q");
            EXPECT_EQ(result.context.count("last"), 0u);
        } else {
            EXPECT_EQ(std::any_cast<std::string>(result.context.at("last")), component);
        }
    }
}
