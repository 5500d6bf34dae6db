// A NUL byte never enters a written path (a system call would see the path
// end there) nor, from a path component, the context.
#include "resolver_path_test_support.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

class NulBytesNeverEnterPathsOrContexts : public SchemaFilesTest {};
class NulByteComponentsMatchNoSegment : public ResolverImplTest {};

}  // namespace

TEST_F(NulBytesNeverEnterPathsOrContexts, WritingAndReading) {
    // safe_fallback accepts only the text "safe". When name holds a NUL and cannot be written,
    // writing falls through to it and gives "/r/safe".
    schema("names", "paths: { name: { pattern: '[^/]+', target: 'name' }, safe_fallback: { pattern: 'safe' } }");
    auto r = resolver();
    // The NUL sits in the middle, alone and at the end. The s suffix keeps it in the string, where
    // a plain literal would end at the NUL.
    for (const std::string& bad : {"a\0b"s, "\0"s, "ab\0"s}) {
        const auto written = r.pathFromContext(ctx({{"name", bad}}), std::nullopt, std::nullopt);
        EXPECT_EQ(written.resolved_path, "/r/safe");
        const auto read = r.contextFromPath("/r/" + bad, std::nullopt, std::nullopt);
        EXPECT_EQ(read.status, ResolverStatus::ERROR);
        EXPECT_EQ(textAt(read.context, "name"), "<missing>");
    }
    // Without a NUL, the same name is written and read back unchanged.
    EXPECT_EQ(r.pathFromContext(ctx({{"name", "ab"s}}), std::nullopt, std::nullopt).resolved_path, "/r/ab");
    EXPECT_EQ(textAt(r.contextFromPath("/r/ab", std::nullopt, std::nullopt).context, "name"), "ab");
}

TEST_F(NulByteComponentsMatchNoSegment, EvenWithoutAPattern) {
    // One segment has no pattern and the other's ".*" matches anything, so the NUL check alone
    // decides the result. Both give ERROR with no context.
    for (const auto& segment : {Seg("any").value("v").ptr(), Seg("all", ".*").value("v").ptr()}) {
        const auto result = match(segment, "a\0b"s);
        EXPECT_EQ(result.status, ResolverStatus::ERROR);
        EXPECT_EQ(result.message, "Component holds a NUL byte");
        EXPECT_TRUE(result.context.empty());
    }
}
