#include "resolver_test_support.h"

#include <regex>

using namespace kovra;
using namespace resolver_test;

namespace {

class ResolverSegmentMatching : public ResolverImplTest {};

std::smatch matchOf(const std::string& text, const std::string& pattern) {
    static std::vector<std::unique_ptr<std::string>> keep;  // the match points into the text
    keep.push_back(std::make_unique<std::string>(text));
    std::smatch match;
    std::regex_match(*keep.back(), match, std::regex(pattern));
    return match;
}

}  // namespace

TEST_F(ResolverSegmentMatching, PatternCaseFollowsPrefixAndConfig) {
    auto sensitive = makeSchema({}, "/root", true);
    auto insensitive = makeSchema({}, "/root", false);
    EXPECT_EQ(match(Seg("s", "(?i)SHOT_(\\d+)"), "shot_010", sensitive).status, ResolverStatus::SUCCESS);
    EXPECT_EQ(match(Seg("s", "SHOT_(\\d+)"), "shot_010", insensitive).status, ResolverStatus::SUCCESS);

    auto refused = match(Seg("s", "SHOT_(\\d+)"), "shot_010", sensitive);
    EXPECT_EQ(refused.status, ResolverStatus::ERROR);
    EXPECT_EQ(refused.message, "Pattern mismatch: shot_010 vs SHOT_(\\d+)");
    EXPECT_TRUE(refused.context.empty());

    // The case mode is part of what is cached: one pattern, two answers.
    EXPECT_EQ(match(Seg("s", "SHOT_(\\d+)"), "shot_010", insensitive).status, ResolverStatus::SUCCESS);
    EXPECT_EQ(match(Seg("s", "(?i)SHOT"), "x", sensitive).message, "Pattern mismatch: x vs (?i)SHOT");
}

TEST_F(ResolverSegmentMatching, TheWholeComponentMustMatch) {
    EXPECT_EQ(match(Seg("s", "sh"), "shot").status, ResolverStatus::ERROR);
    EXPECT_EQ(match(Seg("s", "sh|shot"), "shot").status, ResolverStatus::SUCCESS);
}

TEST_F(ResolverSegmentMatching, InvalidPatternIsARegexError) {
    auto result = match(Seg("s", "(["), "x");
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_EQ(result.message.rfind("Regex error: ", 0), 0u) << result.message;
    // Again, from the cache: the same answer.
    EXPECT_EQ(match(Seg("s", "(["), "x").message, result.message);
}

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
    auto number = Seg("frame", "\\w+").value("frame", "int");
    EXPECT_EQ(intAt(match(number, "0042").context, "frame"), 42);
    auto dropped = match(number, "abc");
    EXPECT_EQ(dropped.status, ResolverStatus::SUCCESS);
    EXPECT_TRUE(dropped.context.empty());

    Seg named("n", "(?:x)");
    Target by_name;
    by_name.group = std::string("name");
    named.ptr()->targets["by_name"] = by_name;
    Target other_variable;
    other_variable.variable = "other";
    named.ptr()->targets["other"] = other_variable;
    EXPECT_TRUE(match(named, "x").context.empty());
}

TEST_F(ResolverSegmentMatching, SegmentWithoutPatternAcceptsAnyComponent) {
    auto result = match(Seg("any").value("ignored"), "whatever it is");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_TRUE(result.context.empty());  // targets are not used without a pattern
}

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

TEST_F(ResolverSegmentMatching, PartitionRuleTargetsSpecsAndArrays) {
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

TEST_F(ResolverSegmentMatching, PartitionPatternsIgnoreTheSchemaCaseMode) {
    auto upper = Seg("upper", "A=(.*)").group("upper", 1);
    auto forced = Seg("forced", "(?i)B=(.*)").group("forced", 1);
    auto segment = Seg("q", "(.*)").partitions({upper, forced});
    auto result = match(segment, "a=1&b=2", makeSchema({}, "/root", false));
    EXPECT_EQ(textAt(result.context, "upper"), "<missing>");
    EXPECT_EQ(textAt(result.context, "forced"), "2");
}

TEST_F(ResolverSegmentMatching, PartitionsNeedAGroupOne) {
    auto a = Seg("a", "a=(.*)").group("a", 1);
    EXPECT_TRUE(match(Seg("q", "a=.*").partitions({a}), "a=1").context.empty());
}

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
