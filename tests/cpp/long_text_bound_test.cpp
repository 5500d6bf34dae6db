// Searches and whole matches over texts of 1 MiB: the bound covers the work
// of all start positions together, so every pattern answers or gives up,
// and one given up on counts as no match, with the usual warning.
#include "resolver_test_support.h"

#include <kovra/expressions/expression_parser.h>
#include <kovra/loader/schema_matching.h>
#include <kovra/regex/bounded_regex.h>

#include "expression_test_functors.h"
#include "log_capture.h"
#include "regex_testing.h"
#include "schema_loader_test_support.h"

using namespace kovra;
using namespace resolver_test;
using core::BoundedRegex;
using core::RegexOutcome;
using core::RegexSpan;

namespace {

// Equals 1048576, the length quoted in the warnings below.
constexpr std::size_t kMebibyte = 1 << 20;
// Every runaway pattern rereads this run of 'a' from each start position.
const std::string kRun(kMebibyte, 'a');

// Gives the resolver fixture's helpers (match, Seg, textAt) a suite of its own.
class LongTextSegmentMendedFaults : public ResolverImplTest {};

// Sets where the counted form starts while it lives.
class CountedFrom {
public:
    // Sets the text length from which the counted form is used; the destructor puts it back to
    // 1024 so the setting does not outlast the test.
    explicit CountedFrom(std::size_t length) { core::setBoundedRegexCountedFrom(length); }
    ~CountedFrom() { core::setBoundedRegexCountedFrom(1024); }
};

}  // namespace

// Each case runs either a search or a whole match; a runaway must answer LimitExceeded rather than
// run for minutes. The sound cases show the bound does not cut off linear work on the same
// lengths.
TEST(LongTextSearchMendedFaults, RunawaySearchesGiveUpAndSoundOnesMatch) {
    struct Case {
        const char* pattern;
        std::string text;
        bool search;
        RegexOutcome expected;
    };
    const std::vector<Case> cases = {
        // Each start position reads the rest of the run: quadratic in all.
        {"a+b", "/mnt/" + kRun + "x", true, RegexOutcome::LimitExceeded},
        {"a+b", "/mnt/" + kRun + "xb", true, RegexOutcome::LimitExceeded},
        {"[a-z]+_v", kRun + "x", true, RegexOutcome::LimitExceeded},
        {"(a+)+b", kRun + "x", true, RegexOutcome::LimitExceeded},
        {"\\s*->\\s*", std::string(kMebibyte, ' '), true, RegexOutcome::LimitExceeded},
        {".*a+b", kRun, false, RegexOutcome::LimitExceeded},
        {"(?:[a-z]+)*_v", kRun, false, RegexOutcome::LimitExceeded},
        // Sound patterns on the same texts.
        {"a+b", kRun + "b", true, RegexOutcome::Match},
        {"x", kRun + "x", true, RegexOutcome::Match},
        {"_v(\\d+)", kRun + "_v12", true, RegexOutcome::Match},
        {"b", kRun, true, RegexOutcome::NoMatch},
        {"(.*)_v(\\d+)", kRun + "_v12", false, RegexOutcome::Match},
        {"(?:[^/]+/)*[^/]+", kRun + "/" + kRun, false, RegexOutcome::Match},
    };
    // A fresh BoundedRegex per case, so no bound or state carries between patterns.
    for (const Case& c : cases) {
        const BoundedRegex bounded(c.pattern);
        EXPECT_EQ(c.search ? bounded.search(c.text) : bounded.match(c.text), c.expected) << c.pattern;
    }
    std::vector<RegexSpan> spans;
    // Spans are half-open offsets: group 0 is "_v12" from kMebibyte to kMebibyte+4, and group 1 is
    // "12" from kMebibyte+2.
    ASSERT_EQ(BoundedRegex("_v(\\d+)").search(kRun + "_v12", &spans), RegexOutcome::Match);
    EXPECT_EQ(spans, (std::vector<RegexSpan>{{kMebibyte, kMebibyte + 4}, {kMebibyte + 2, kMebibyte + 4}}));
}

// The counted form that long texts run on gives the results of the quick
// one: both forms against std::regex on short texts, searches among them.
TEST(LongTextSearchMendedFaults, CountedFormAgreesWithStdRegex) {
    // A length of 0 sends even the empty text through the counted form, so every comparison below
    // tests it.
    const CountedFrom always(0);
    const char* patterns[] = {"a+b",  "(a*)b", "(a|b)*?c", "x(\\d{2,})", "[a-c]+?c", "(?:ab)+$",
                              "\\bab", "(a)\\1+", "^(a+)", "(?=a+b)a", "a*",        "(A+)(b?)"};
    const char* texts[] = {"", "aab", "abab", "x123", "cab", "ababx", "aa ab", "aaab", "AAb", "bbbc"};
    // Each pattern runs with and without icase; "AAb" and "(A+)(b?)" show where the two differ.
    for (const auto icase : {false, true}) {
        auto flags = std::regex::ECMAScript;
        if (icase) flags |= std::regex::icase;
        for (const char* pattern : patterns) {
            const BoundedRegex bounded(pattern, flags);
            const std::regex judge(pattern, flags);
            for (const char* text : texts) {
                for (const bool search : {false, true}) {
                    std::smatch match;
                    const std::string subject = text;
                    const bool expected =
                        search ? std::regex_search(subject, match, judge) : std::regex_match(subject, match, judge);
                    std::vector<RegexSpan> spans;
                    const RegexOutcome outcome = search ? bounded.search(subject, &spans) : bounded.match(subject, &spans);
                    // ASSERT stops the test on a disagreement before spans is indexed by group.
                    ASSERT_EQ(outcome == RegexOutcome::Match, expected) << pattern << " on " << text;
                    if (!expected) continue;
                    for (std::size_t n = 0; n < match.size(); ++n) {
                        // A group that took no part is expected as (-1, -1), whatever std::regex
                        // leaves in its iterators.
                        const RegexSpan want = match[n].matched
                                                   ? RegexSpan(static_cast<int>(match[n].first - subject.begin()),
                                                               static_cast<int>(match[n].second - subject.begin()))
                                                   : RegexSpan(-1, -1);
                        EXPECT_EQ(spans[n], want) << pattern << " on " << text << " group " << n;
                    }
                }
            }
        }
    }
}

// The path of the report: "/mnt/" and 1 MiB of "a" against schemas whose path
// patterns would each take minutes, and sound ones beside them.
TEST(LongTextSchemaPatternMendedFaults, LoaderMatchGivesUpOnTheRunawayOnes) {
    // The schema path points at the temporary directory only, so the loader sees just the five
    // schemas written here.
    loader_test::TempDir dir;
    const loader_test::ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    dir.write("q.kovra", "{uid: 'q', pattern: 'a+b', paths: {}}");
    dir.write("r.kovra", "{uid: 'r', pattern: '[a-z]+_v', paths: {}}");
    dir.write("s.kovra", "{uid: 's', pattern: '(a+)+b', paths: {}}");
    // Anchored at the start, this pattern reads only a few characters and matches.
    dir.write("t.kovra", "{uid: 't', pattern: '^/mnt/a', paths: {}}");
    // A start position on an 'a' fails at the next character unless it is the last 'a', so the
    // work stays linear and "ax" at the end matches.
    dir.write("u.kovra", "{uid: 'u', pattern: 'ax$', paths: {}}");
    core::Registry registry("long_text_schema_patterns");
    core::FileSchemaLoader loader(registry);
    loader.preload();
    // The length is 5 + 1048576 + 1 = 1048582, the number the warnings must quote.
    const std::string path = "/mnt/" + kRun + "x";
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    // Only the path is given, so matching rests on the path patterns alone.
    const std::vector<KovraSchemaInfo> found = loader.match(std::nullopt, path, std::nullopt);
    std::vector<std::string> uids;
    for (const auto& info : found) uids.push_back(info.uid);
    // Sorted so the check does not depend on the order the loader returns.
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{"t", "u"}));
    const std::string logs = capture.take();
    for (const char* uid : {"q", "r", "s"}) {
        EXPECT_NE(logs.find(std::string("Path pattern of schema '") + uid + "' gave up on a text of " +
                            std::to_string(path.size()) + " characters (match limit exceeded): counted as no match"),
                  std::string::npos)
            << uid << "\n"
            << logs.substr(0, 2000);
    }
}

TEST(LongTextSchemaPatternMendedFaults, ContextFilterGivesUpWithAWarning) {
    KovraSchemaInfo info;
    info.uid = "filtered";
    // The first filter gives up on the run and counts as no match; the second, "a+", still
    // matches, so the context fits.
    info.context_filters = {AnyMap{{"name", std::string(".*a+b")}}, AnyMap{{"name", std::string("a+")}}};
    const core::SchemaMatchTests tests(info);
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    EXPECT_TRUE(tests.fitsContext(AnyMap{{"name", kRun}}));  // by the second filter
    EXPECT_NE(capture.take().find("Context filter of schema 'filtered' gave up on a text of 1048576 characters "
                                  "(match limit exceeded): counted as no match"),
              std::string::npos);
}

TEST_F(LongTextSegmentMendedFaults, SegmentAndPartitionPatternsGiveUpWithAWarning) {
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    // A segment whose own pattern gives up resolves to ERROR, not to a partial result.
    SegmentResolve result = match(Seg("runaway", ".*a+b"), kRun);
    EXPECT_EQ(result.status, ResolverStatus::ERROR);

    // The runaway partition gives up, so only the fallback fills its group; group 1 of "k=(.*)"
    // leaves out "k=", hence exactly a mebibyte.
    auto runaway = Seg("slow", "k=.*a+b").group("slow", 0);
    auto fallback = Seg("any", "k=(.*)").flags(SegmentFlags::FALLBACK).group("any", 1);
    result = match(Seg("q", "(.*)").partitions({runaway, fallback}), "k=" + kRun);
    EXPECT_EQ(textAt(result.context, "slow"), "<missing>");
    EXPECT_EQ(textAt(result.context, "any").size(), kMebibyte);
    const std::string logs = capture.take();
    EXPECT_NE(logs.find("Pattern of segment 'runaway' in schema 'test' gave up on a text of 1048576 "
                        "characters (match limit exceeded): counted as no match"),
              std::string::npos);
    // Only the start of the second warning is checked.
    EXPECT_NE(logs.find("Pattern of segment 'slow' in schema 'test' gave up"), std::string::npos);
}

TEST(LongTextExpressionMendedFaults, ArrowSearchReadsALongArgumentAndGivesUpOnLongBlanks) {
    kovra::testing::TestRegistry functors;
    core::ExpressionParser parser(functors.registry, {});
    // A long argument reads as before; a long run of blanks before the
    // arrow, at whose every position the arrow's leading blanks would be
    // tried up to its end, is given up on.
    KovraExpressionGraph graph = parser.parseExpressions({"$f(" + kRun + ") -> out"});
    // The mebibyte inside the parentheses still parses into one expression with output "out".
    ASSERT_EQ(graph.expressions.size(), 1u);
    EXPECT_EQ(graph.expressions[0].outputs, std::vector<std::string>{"out"});

    LogCapture capture;
    setVerbosity(Verbosity::Info);
    // Here the length is 3 + 1048576 + 9 = 1048588, the number the message must quote.
    const std::string blanks = "$f(" + std::string(kMebibyte, ' ') + "x) -> out";
    graph = parser.parseExpressions({blanks});
    EXPECT_NE(capture.take().find("Expression text of " + std::to_string(blanks.size()) +
                                  " characters cannot be read (match limit exceeded)"),
              std::string::npos);
}
