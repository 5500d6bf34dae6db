// A segment pattern that does not compile still makes every component a
// mismatch; the resolver says why, once per pattern, where Info shows it.

#include "resolver_path_test_support.h"

#include <kovra/regex/bounded_regex.h>

#include "log_capture.h"

using namespace kovra;
using namespace path_test;

namespace {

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

// The status of reading a path with no filters.
ResolverStatus readStatus(resolvers::GenericResolver& r, const std::string& path) {
    return r.contextFromPath(path, std::nullopt, std::nullopt).status;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Two patterns that do not compile before one that does, at one level.
const char* const kBroken = R"(paths: {
  bad: { pattern: '([a-z]+' },
  worse: { pattern: 'v[0-9' },
  good: { pattern: '[0-9]+' } })";

}  // namespace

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
