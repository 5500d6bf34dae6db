#include "resolver_test_support.h"

#include <kovra/expressions/expression_parser.h>
#include <kovra/loader/schema_matching.h>

#include "expression_test_functors.h"
#include "log_capture.h"

using namespace kovra;
using namespace resolver_test;

namespace {

class ResolverRunawayPatternMendedFaults : public ResolverImplTest {};
class ResolverHugeComponentMendedFaults : public ResolverImplTest {};
class ResolverLongInputMendedFaults : public ResolverImplTest {};

const std::string kForty = std::string(40, 'a') + "!";

}  // namespace

// A segment pattern with nested quantifiers on a component of 40 characters
// gives up, counts as a mismatch, and says so at warn.
TEST_F(ResolverRunawayPatternMendedFaults, SegmentPatternGivesUpWithAWarning) {
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    const auto result = match(Seg("runaway", "(a+)+$"), kForty);
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_EQ(result.message, "Pattern mismatch: " + kForty + " vs (a+)+$");
    const std::string logs = capture.take();
    EXPECT_NE(logs.find("Pattern of segment 'runaway' in schema 'test' gave up on a text of 41 characters "
                        "(match limit exceeded): counted as no match"),
              std::string::npos)
        << logs;
}

TEST_F(ResolverRunawayPatternMendedFaults, WalkAndPartitionsGoOnPastIt) {
    // The walk tries the next candidate, which matches.
    auto schema = makeSchema({Seg("runaway", "(a+)+$"), Seg("plain", "(a+)!").group("run", 1)});
    const auto walked = walk(schema, {kForty});
    EXPECT_EQ(walked.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(walked.context, "run"), std::string(40, 'a'));

    // A partition item given up on is not taken; the fallback takes it.
    auto runaway = Seg("slow", "k=(a+)+$").group("slow", 1);
    auto fallback = Seg("any", "k=(.*)").flags(SegmentFlags::FALLBACK).group("any", 1);
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    const auto result = match(Seg("q", "(.*)").partitions({runaway, fallback}), "k=" + kForty);
    EXPECT_EQ(textAt(result.context, "slow"), "<missing>");
    EXPECT_EQ(textAt(result.context, "any"), kForty);
    EXPECT_NE(capture.take().find("Pattern of segment 'slow' in schema 'test' gave up"), std::string::npos);
}

TEST(SchemaPatternRunawayMendedFaults, PathPatternGivesUpWithAWarning) {
    KovraSchemaInfo info;
    info.uid = "slow_schema";
    info.path_pattern = "^/(a+)+$";
    const core::SchemaMatchTests tests(info);
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    EXPECT_FALSE(tests.fitsPathPattern("/" + kForty));
    EXPECT_TRUE(tests.fitsPathPattern("/aaa"));
    const std::string logs = capture.take();
    EXPECT_NE(logs.find("Path pattern of schema 'slow_schema' gave up on a text of 42 characters "
                        "(match limit exceeded): counted as no match"),
              std::string::npos)
        << logs;
}

// A component of 1 MiB resolves as a short one does, groups and partitions
// included, loops over what can match the empty text among them.
TEST_F(ResolverHugeComponentMendedFaults, ResolvesLikeAShortOne) {
    const std::string huge(1 << 20, 'a');
    auto segment = Seg("shot", "(a+)_v(\\d+)").group("name", 1).group("version", 2, "int");
    const auto result = match(segment, huge + "_v7");
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "name").size(), huge.size());
    EXPECT_EQ(std::any_cast<int>(core::getNestedValue(result.context, "version")), 7);

    auto schema = makeSchema({Seg("a", "(a|b)*").children({Seg("b", ".*")})});
    const auto walked = walk(schema, {huge, "x"});
    EXPECT_EQ(walked.status, ResolverStatus::SUCCESS);

    auto item = Seg("item", "(k)=(a*)").group("k", 2);
    const auto parts = match(Seg("q", "(.*)").partitions({item}), "k=" + huge);
    EXPECT_EQ(textAt(parts.context, "k").size(), huge.size());

    EXPECT_EQ(match(Seg("nested_empty", "(a*)*"), huge).status, ResolverStatus::SUCCESS);
}

TEST(ExpressionTextMendedFaults, TextsOver64KiBAreRead) {
    kovra::testing::TestRegistry functors;
    core::ExpressionParser parser(functors.registry, {});
    const std::string long_input(1 << 20, 'a');
    const auto graph = parser.parseExpressions({"$f(" + long_input + ") -> out"});
    ASSERT_EQ(graph.expressions.size(), 1u);
    const KovraExpression& e = graph.expressions[0];
    EXPECT_EQ(e.functor_name, "f");
    EXPECT_EQ(e.outputs, std::vector<std::string>{"out"});
    ASSERT_EQ(e.inputs.size(), 1u);
    EXPECT_EQ(e.inputs[0].raw, long_input);
}

// Segment and partition patterns meet caller input through the bounded
// matcher: a huge component matches as a short one does instead of
// overflowing the stack, and long ones match with partitions too.
TEST_F(ResolverLongInputMendedFaults, HugeComponentMatchesTheSegment) {
    const std::string huge(1 << 20, 'a');
    auto result = match(Seg("any", "a*"), huge);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);

    auto schema = makeSchema({Seg("a", "(a|b)*").children({Seg("b", ".*")})});
    auto walked = walk(schema, {huge, "x"});
    EXPECT_EQ(walked.status, ResolverStatus::SUCCESS);
    EXPECT_TRUE(walked.resolved_path);
}

TEST_F(ResolverLongInputMendedFaults, LongComponentStillMatchesWithPartitions) {
    const std::string value(60 * 1024, 'v');
    auto item = Seg("item", "(k)=((?:v|w)*)").group("k", 2);
    auto result = match(Seg("q", "((?:k|=|v|&)*)").partitions({item}), "k=" + value);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "k").size(), value.size());
}
