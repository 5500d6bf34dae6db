/*
 * Exercises how the resolver matches one path component against a segment. The pattern must match
 * the whole text, under the schema's case mode or a (?i) prefix, and groups and typed values then
 * fill the context. A partition segment splits its first group into '&'-separated items that its
 * child segments take one at a time. Group references in target keys, components holding a NUL
 * byte, and the logging of patterns that fail to compile are covered too.
 */
#include "resolver_path_test_support.h"

#include <regex>

#include <kovra/regex/bounded_regex.h>

#include "log_capture.h"

using namespace kovra;
using namespace resolver_test;
using namespace path_test;
using namespace std::string_literals;

namespace {

class ResolverSegmentMatching : public ResolverImplTest {};
class ResolverPartitionMendedFaults : public ResolverImplTest {};
class NulByteComponentsMatchNoSegment : public ResolverImplTest {};

// std::smatch holds iterators into the text it matched, so each text is copied into a static list
// that lives until the program ends; the returned match would dangle if it pointed into the
// caller's temporary.
std::smatch matchOf(const std::string& text, const std::string& pattern) {
    static std::vector<std::unique_ptr<std::string>> keep;  // the match points into the text
    keep.push_back(std::make_unique<std::string>(text));
    std::smatch match;
    std::regex_match(*keep.back(), match, std::regex(pattern));
    return match;
}

}  // namespace

// The third makeSchema argument sets the schema's case mode. A (?i) prefix makes one pattern
// case-blind inside a case-sensitive schema, and a case-blind schema lets an upper-case pattern
// take a lower-case component.
TEST_F(ResolverSegmentMatching, PatternCaseFollowsPrefixAndConfig) {
    auto sensitive = makeSchema({}, "/root", true);
    auto insensitive = makeSchema({}, "/root", false);
    EXPECT_EQ(match(Seg("s", "(?i)SHOT_(\\d+)"), "shot_010", sensitive).status, ResolverStatus::SUCCESS);
    EXPECT_EQ(match(Seg("s", "SHOT_(\\d+)"), "shot_010", insensitive).status, ResolverStatus::SUCCESS);

    // A mismatch is an ERROR whose message names both the component and the pattern, and it leaves
    // no partial context behind.
    auto refused = match(Seg("s", "SHOT_(\\d+)"), "shot_010", sensitive);
    EXPECT_EQ(refused.status, ResolverStatus::ERROR);
    EXPECT_EQ(refused.message, "Pattern mismatch: shot_010 vs SHOT_(\\d+)");
    EXPECT_TRUE(refused.context.empty());

    // The case mode is part of what is cached: one pattern, two answers.
    EXPECT_EQ(match(Seg("s", "SHOT_(\\d+)"), "shot_010", insensitive).status, ResolverStatus::SUCCESS);
    // The message quotes the pattern as written, (?i) prefix included.
    EXPECT_EQ(match(Seg("s", "(?i)SHOT"), "x", sensitive).message, "Pattern mismatch: x vs (?i)SHOT");
}

// Matching is anchored at both ends: "sh" only covers a prefix of "shot", while the alternation
// still succeeds because its second branch spans the whole text.
TEST_F(ResolverSegmentMatching, TheWholeComponentMustMatch) {
    EXPECT_EQ(match(Seg("s", "sh"), "shot").status, ResolverStatus::ERROR);
    EXPECT_EQ(match(Seg("s", "sh|shot"), "shot").status, ResolverStatus::SUCCESS);
}

// "([" cannot compile, so the result is an ERROR whose message begins with "Regex error: "; rfind
// at position 0 tests only that prefix.
TEST_F(ResolverSegmentMatching, InvalidPatternIsARegexError) {
    auto result = match(Seg("s", "(["), "x");
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_EQ(result.message.rfind("Regex error: ", 0), 0u) << result.message;
    // Again, from the cache: the same answer.
    EXPECT_EQ(match(Seg("s", "(["), "x").message, result.message);
}

// Worked on "sh0042": group 1 is "sh" and group 0 the whole text. Group 9 is beyond the pattern's
// three groups and group 3 took no part, so both stay unset. The int value target fails to convert
// the whole component, so it is dropped.
TEST_F(ResolverSegmentMatching, TargetsTakeGroupsOrTheWholeComponent) {
    auto segment = Seg("shot", "(sh)(\\d+)?(x)?")
                       .group("prefix", 1)
                       .group("missing", 9)
                       .group("optional", 3)
                       .group("whole", 0)
                       .value("frame", "int");
    auto result = match(segment, "sh0042");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.message, "Success");
    EXPECT_EQ(textAt(result.context, "prefix"), "sh");
    EXPECT_EQ(textAt(result.context, "whole"), "sh0042");
    EXPECT_EQ(textAt(result.context, "missing"), "<missing>");
    EXPECT_EQ(textAt(result.context, "optional"), "<missing>");
    EXPECT_EQ(textAt(result.context, "frame"), "<missing>");  // "sh0042" is no int
}

TEST_F(ResolverSegmentMatching, TargetValuesConvertOrAreDropped) {
    // A value target converts the whole component, so "0042" becomes the integer 42; when the
    // conversion fails, the match still succeeds with nothing assigned.
    auto number = Seg("frame", "\\w+").value("frame", "int");
    EXPECT_EQ(intAt(match(number, "0042").context, "frame"), 42);
    auto dropped = match(number, "abc");
    EXPECT_EQ(dropped.status, ResolverStatus::SUCCESS);
    EXPECT_TRUE(dropped.context.empty());

    // Neither a target whose group is a name string nor one that only names a variable puts
    // anything into the context here.
    Seg named("n", "(?:x)");
    Target by_name;
    by_name.group = std::string("name");
    named.ptr()->targets["by_name"] = by_name;
    Target other_variable;
    other_variable.variable = "other";
    named.ptr()->targets["other"] = other_variable;
    EXPECT_TRUE(match(named, "x").context.empty());
}

// Without a pattern every component is accepted, and its targets are never applied.
TEST_F(ResolverSegmentMatching, SegmentWithoutPatternAcceptsAnyComponent) {
    auto result = match(Seg("any").value("ignored"), "whatever it is");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_TRUE(result.context.empty());  // targets are not used without a pattern
}

// The query's group 1 splits into "a=1", "b=2", an empty item and "c=3". Though listed first, the
// FALLBACK segment takes only items that no other segment took. So "a=1" goes to a, while "b=2"
// and "c=3" reach the fallback, whose key opts.{group[1]} becomes opts.b and opts.c. opts.a stays
// unset because a had already taken its item.
TEST_F(ResolverSegmentMatching, PartitionItemsGoToTheFirstSegmentThatTakesThem) {
    auto a = Seg("a", "a=(.*)").group("a", 1);
    auto fallback = Seg("rest", "(\\w+)=(.*)")
                        .flags(SegmentFlags::FALLBACK)
                        .rule(targetsRule({{"opts.{group[1]}", 2}}));
    auto never = Seg("never");  // no pattern: takes nothing
    auto segment = Seg("query", "\\?(.*)").partitions({fallback, never, a});

    auto result = match(segment, "?a=1&b=2&&c=3");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "a"), "1");
    EXPECT_EQ(textAt(result.context, "opts.b"), "2");
    EXPECT_EQ(textAt(result.context, "opts.c"), "3");
    EXPECT_EQ(textAt(result.context, "opts.a"), "<missing>");
}

// On "tag=a&tag=&f=12", each tag item appends group 2 to the tags array, giving "a" and "". The
// plain-text target for kind takes the whole item and overrides the .group call; the later item's
// "tag=" is the value left. frame converts "12" to 12.
TEST_F(ResolverSegmentMatching, PartitionRuleTargetMapsTextsAndArrays) {
    auto tags = Seg("tag", "(tag)=(\\w*)")
                    .rule(targetsRule({{"tags", AnyMap{{"group", 2}, {"is_array", true}}},
                                       {"kind", std::string("any text means group 0")}}))
                    .group("kind", 1);  // the rule already assigned "kind"
    auto frame = Seg("frame", "f=(\\d+)").rule(targetsRule({{"frame", AnyMap{{"group", 1}, {"type", std::string("int")}}}}));
    auto segment = Seg("q", "(.*)").partitions({tags, frame});

    auto result = match(segment, "tag=a&tag=&f=12");
    const auto list = std::any_cast<std::vector<std::any>>(kovra::core::getNestedValue(result.context, "tags"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(list[0]), "a");
    EXPECT_EQ(std::any_cast<std::string>(list[1]), "");  // rule targets assign empty values
    EXPECT_EQ(textAt(result.context, "kind"), "tag=");
    EXPECT_EQ(intAt(result.context, "frame"), 12);
}

// Inside a case-blind schema the partition pattern "A=" still refuses "a=1"; only the pattern with
// its own (?i) prefix takes "b=2".
TEST_F(ResolverSegmentMatching, PartitionPatternsIgnoreTheSchemaCaseMode) {
    auto upper = Seg("upper", "A=(.*)").group("upper", 1);
    auto forced = Seg("forced", "(?i)B=(.*)").group("forced", 1);
    auto segment = Seg("q", "(.*)").partitions({upper, forced});
    auto result = match(segment, "a=1&b=2", makeSchema({}, "/root", false));
    EXPECT_EQ(textAt(result.context, "upper"), "<missing>");
    EXPECT_EQ(textAt(result.context, "forced"), "2");
}

// "a=.*" has no group 1 to split, so no item reaches the child segment and the context stays
// empty.
TEST_F(ResolverSegmentMatching, PartitionsNeedAGroupOne) {
    auto a = Seg("a", "a=(.*)").group("a", 1);
    EXPECT_TRUE(match(Seg("q", "a=.*").partitions({a}), "a=1").context.empty());
}

// Rule outputs win over group targets: name gets group 2, "cd", rather than group 1. A plain text
// value assigns the whole match, so extra becomes "ab-cd".
TEST_F(ResolverSegmentMatching, ParseRuleOutputsReplaceTargetValues) {
    auto segment = Seg("s", "(\\w+)-(\\w+)")
                       .group("name", 1)
                       .group("kind", 2)
                       .rule(targetsRule({{"name", 2}, {"extra", std::string("value")}}));
    auto result = match(segment, "ab-cd");
    EXPECT_EQ(textAt(result.context, "name"), "cd");
    EXPECT_EQ(textAt(result.context, "kind"), "cd");
    EXPECT_EQ(textAt(result.context, "extra"), "ab-cd");
}

// substituteGroupRefs replaces {group[N]} with the text of group N when N is all digits. Leading
// zeros are read as a number, so 001 means group 1. An index past the groups gives "", and a
// non-numeric or empty index leaves the reference as it is. The pass is not repeated, so a nested
// reference leaves "{group[res]}". An index too large for an int throws std::out_of_range.
TEST(ResolverGroupRefs, SubstitutesGroupReferences) {
    const auto match = matchOf("res=hd", "(\\w+)=(\\w+)");
    using Impl = resolvers::GenericResolver::Impl;
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"opt.{group[1]}", "opt.res"},
        {"{group[2]}_{group[0]}", "hd_res=hd"},
        {"{group[9]}", ""},
        {"{group[x]}{group[1]}", "{group[x]}res"},
        {"{group[{group[1]}]}", "{group[res]}"},
        {"{group[12a]}", "{group[12a]}"},
        {"{group[]}", "{group[]}"},
        {"{group[007]}", ""},
        {"{group[001]}", "res"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(Impl::substituteGroupRefs(c.text, match), c.expected) << c.text;
    EXPECT_THROW(Impl::substituteGroupRefs("{group[99999999999]}", match), std::out_of_range);
}

// An item that fails part-way through one partition segment leaves none of
// the values it had assigned; the next segment takes the item cleanly.
TEST_F(ResolverPartitionMendedFaults, FailedItemLeavesNoValuesBehind) {
    // Keys in order: "a" is assigned first, then the second key's group
    // number does not fit an int and the item fails.
    auto breaks = Seg("breaks", "(\\w+)=(\\w+)")
                      .rule(targetsRule({{"a", 1}, {"z{group[99999999999]}", 2}}))
                      .group("b", 2);
    // Worked on "k=v": the breaks segment assigns a from group 1, then its second key throws; a
    // must then be gone and b never set, and the fallback takes the item with taken set to "v".
    auto fallback = Seg("fallback", "(\\w+)=(\\w+)").flags(SegmentFlags::FALLBACK).group("taken", 2);
    auto segment = Seg("q", "(.*)").partitions({breaks, fallback});

    auto result = match(segment, "k=v");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "a"), "<missing>");
    EXPECT_EQ(textAt(result.context, "b"), "<missing>");
    EXPECT_EQ(textAt(result.context, "taken"), "v");
}

// The breaks segment is tried first on each item, appends to tags and then fails on its second
// key. The tag segment then takes the item, so exactly one element per item must survive.
TEST_F(ResolverPartitionMendedFaults, FailedItemKeepsEarlierItemsArrays) {
    auto tag = Seg("tag", "tag=(\\w+)").rule(targetsRule({{"tags", AnyMap{{"group", 1}, {"is_array", true}}}}));
    auto breaks = Seg("breaks", "(t)ag=(\\w+)")
                      .rule(targetsRule({{"tags", AnyMap{{"group", 2}, {"is_array", true}}},
                                         {"{group[99999999999]}", 1}}));
    auto segment = Seg("q", "(.*)").partitions({breaks, tag});
    auto result = match(segment, "tag=a&tag=b");
    const auto tags = std::any_cast<std::vector<std::any>>(core::getNestedValue(result.context, "tags"));
    ASSERT_EQ(tags.size(), 2u);  // one per item, none doubled by the failed attempts
    EXPECT_EQ(std::any_cast<std::string>(tags[0]), "a");
    EXPECT_EQ(std::any_cast<std::string>(tags[1]), "b");
}

// A NUL byte in a path component never enters the context.
TEST_F(NulByteComponentsMatchNoSegment, EvenWithoutAPattern) {
    for (const auto& segment : {Seg("any").value("v").ptr(), Seg("all", ".*").value("v").ptr()}) {
        // The s suffix keeps the embedded NUL; built from a plain char pointer, the string would
        // stop at "a".
        const auto result = match(segment, "a\0b"s);
        EXPECT_EQ(result.status, ResolverStatus::ERROR);
        EXPECT_EQ(result.message, "Component holds a NUL byte");
        EXPECT_TRUE(result.context.empty());
    }
}

// A segment pattern that does not compile still makes every component a
// mismatch; the resolver says why, once per pattern, where Info shows it.
namespace {

using loader_test::occurrences;

using UncompiledPatternMendedFaults = SchemaFilesTest;
class UncompiledPartitionPatternMendedFaults : public ResolverImplTest {};

// The compiler's own description of the pattern's fault.
std::string compileError(const std::string& pattern) {
    try {
        core::BoundedRegex(pattern, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error& error) {
        return error.what();
    }
    return "<compiles>";
}

std::string warning(const std::string& segment, const std::string& uid, const std::string& pattern) {
    return "Pattern of segment '" + segment + "' in schema '" + uid + "' does not compile: " +
           compileError(pattern);
}

// Two patterns that do not compile before one that does, at one level.
const char* const kBroken = R"(paths: {
  bad: { pattern: '([a-z]+' },
  worse: { pattern: 'v[0-9' },
  good: { pattern: '[0-9]+' } })";

}  // namespace

// Both broken patterns are reported once by each resolver, whatever the number of reads: 2
// patterns × 2 resolvers = 4 lines. bad would take "abc" if it compiled, so "/r/abc" is an ERROR,
// while "/r/123" reaches good.
TEST_F(UncompiledPatternMendedFaults, EachPatternIsReportedOncePerResolverAtInfo) {
    schema("broken", kBroken);
    ASSERT_NE(compileError("([a-z]+"), "<compiles>");
    ASSERT_NE(compileError("v[0-9"), "<compiles>");
    auto first = resolver();
    auto second = resolver();

    LogCapture capture;
    setVerbosity(Verbosity::Info);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(readStatus(first, "/r/abc"), ResolverStatus::ERROR);
        EXPECT_EQ(readStatus(first, "/r/123"), ResolverStatus::SUCCESS);
    }
    EXPECT_EQ(readStatus(second, "/r/abc"), ResolverStatus::ERROR);
    const std::string logs = capture.take();
    EXPECT_EQ(occurrences(logs, warning("bad", "broken", "([a-z]+") + "\n"), 2u) << logs;
    EXPECT_EQ(occurrences(logs, warning("worse", "broken", "v[0-9") + "\n"), 2u) << logs;
    EXPECT_EQ(occurrences(logs, "does not compile"), 4u) << logs;
}

// Quiet shows nothing, and a pattern met while it did is reported once the
// verbosity is raised.
TEST_F(UncompiledPatternMendedFaults, QuietShowsNothingAndKeepsTheReportForLater) {
    // Under the verbosity in force before setVerbosity nothing is logged. The same resolver then
    // reports both patterns on its next read at Info, so the earlier meeting did not use up the
    // report.
    schema("broken", kBroken);
    auto r = resolver();
    {
        LogCapture capture;
        EXPECT_EQ(readStatus(r, "/r/abc"), ResolverStatus::ERROR);
        EXPECT_EQ(capture.take(), "");
    }
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    EXPECT_EQ(readStatus(r, "/r/abc"), ResolverStatus::ERROR);
    EXPECT_EQ(occurrences(capture.take(), "does not compile"), 2u);
}

// A partition pattern that does not compile takes no item, and is reported
// the same way with the partition segment's name.
TEST_F(UncompiledPartitionPatternMendedFaults, ReportedOnceAndTakesNoItem) {
    // "k=(" cannot compile, so the item "k=v" goes to "rest", which takes it whole. Over two
    // rounds the pattern is logged once, under makeSchema's uid "test".
    auto segment =
        Seg("q", "(.*)").partitions({Seg("item", "k=(").group("k", 1), Seg("rest", "(.*)").group("r", 1)});
    const auto schema = makeSchema({segment});
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    for (int round = 0; round < 2; ++round) {
        const auto result = match(segment, "k=v", schema);
        EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
        EXPECT_EQ(textAt(result.context, "k"), "<missing>");
        EXPECT_EQ(textAt(result.context, "r"), "k=v");
    }
    const std::string logs = capture.take();
    EXPECT_EQ(occurrences(logs, "Pattern of segment 'item' in schema 'test' does not compile: "), 1u) << logs;
}
