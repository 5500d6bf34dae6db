// A segment's values written along key paths of more parts than the writer
// keeps the maps of: after a path of seven parts, the next path read the kept
// maps past their end (a wrong map, or a crash) where the two paths agree.

#include "resolver_path_test_support.h"

using namespace kovra;
using namespace path_test;

namespace {
using ContextWriterMendedFaults = SchemaFilesTest;
}  // namespace

TEST_F(ContextWriterMendedFaults, LongKeyPathsSharingTheirFirstPartsLandWhereTheySay) {
    // Written in name order: each path agrees with the one before on more
    // parts than the writer keeps, or on fewer.
    const std::vector<std::string> keys = {"a.b.c.d.e.f.g", "a.b.c.d.e.z", "a.b.c.d.e.z2.y.x.w", "a.b.c.d.q",
                                           "a.b.c.d.r.s.t.u", "a.b.v"};
    std::string targets;
    for (std::size_t n = 0; n < keys.size(); ++n)
        targets += "'" + keys[n] + "': { group: " + std::to_string(n % 2 + 1) + " }, ";
    schema("long", "paths: { shot: { pattern: '(\\\\w+)_(\\\\w+)', targets: { " + targets + "} } }");
    auto r = resolver();
    const auto read = r.contextFromPath("/r/x_y", std::nullopt, std::nullopt);
    ASSERT_EQ(read.status, ResolverStatus::SUCCESS);
    for (std::size_t n = 0; n < keys.size(); ++n) EXPECT_EQ(textAt(read.context, keys[n]), n % 2 ? "y" : "x") << keys[n];
}
