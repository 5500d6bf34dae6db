#include "resolver_test_support.h"

#include <kovra/resolvers/generic_resolver.h>

#include "log_capture.h"

using namespace kovra;
using namespace resolver_test;

namespace {

class ResolverPartitionMendedFaults : public ResolverImplTest {};
class ResolverLongInputMendedFaults : public ResolverImplTest {};
class ResolverLogMendedFaults : public ResolverImplTest {};

}  // namespace

// An item that fails part-way through one partition segment leaves none of
// the values it had assigned; the next segment takes the item cleanly.
TEST_F(ResolverPartitionMendedFaults, FailedItemLeavesNoValuesBehind) {
    // Keys in order: "a" is assigned first, then the second key's group
    // number does not fit an int and the item fails.
    auto breaks = Seg("breaks", "(\\w+)=(\\w+)")
                      .rule(targetsRule({{"a", 1}, {"z{group[99999999999]}", 2}}))
                      .group("b", 2);
    auto fallback = Seg("fallback", "(\\w+)=(\\w+)").flags(SegmentFlags::FALLBACK).group("taken", 2);
    auto segment = Seg("q", "(.*)").partitions({breaks, fallback});

    auto result = match(segment, "k=v");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "a"), "<missing>");
    EXPECT_EQ(textAt(result.context, "b"), "<missing>");
    EXPECT_EQ(textAt(result.context, "taken"), "v");
}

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

// Log lines never carry the password of a user:password@ authority.
TEST_F(ResolverLogMendedFaults, WalkLogMasksComponentPasswords) {
    auto schema = makeSchema({Seg("host", ".*").children({Seg("path", ".*")})});
    LogCapture capture;
    setVerbosity(Verbosity::Flow);
    walk(schema, {"bob:s3cret@example.com", "user:pass@not/an/authority"});
    const std::string logs = capture.take();
    EXPECT_NE(logs.find("Resolving segment 0: 'bob:***@example.com' against 1 schema segments"),
              std::string::npos)
        << logs;
    EXPECT_EQ(logs.find("s3cret"), std::string::npos) << logs;
    EXPECT_NE(logs.find("'user:pass@not/an/authority'"), std::string::npos) << logs;
}
