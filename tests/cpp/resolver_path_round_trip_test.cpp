// The example schemas both ways: every sample path resolves to a context that
// is written back to the same path.

#include "resolver_path_test_support.h"

using namespace kovra;
using namespace path_test;

namespace {

const std::vector<std::string> kSamples = {
    "/mnt/prod/demo",
    "/mnt/prod/demo/shots/sq010/sh0040",
    "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
    "/mnt/prod/demo/assets/character/heroRobot",
    "/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
    "/mnt/prod/demo/assets/prop/lamp/lookdev/lamp_lookdev_v001.usd",
    "/mnt/prod/demo/SQ020_SH0100",
};

class ResolverPathRoundTrip : public ::testing::Test {
protected:
    ResolverPathRoundTrip()
        : env("KOVRA_SCHEMA_PATH", std::string(KOVRA_SOURCE_DIR) + "/examples/schemas") {}

    ScopedEnv env;
};

}  // namespace

TEST_F(ResolverPathRoundTrip, SamplePathsComeBack) {
    resolvers::GenericResolver resolver({}, "", uniqueRegistryName("round-trip"));
    for (const auto& path : kSamples) {
        const auto parsed = resolver.contextFromPath(path, std::nullopt, std::nullopt);
        ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS) << path;
        Endpoints endpoint;
        if (parsed.schema_endpoint) endpoint = std::vector<std::string>{*parsed.schema_endpoint};
        const auto written = resolver.pathFromContext(parsed.context, endpoint, std::nullopt);
        EXPECT_EQ(written.status, ResolverStatus::SUCCESS) << path;
        EXPECT_EQ(written.resolved_path, path);
        EXPECT_EQ(written.schema_uid, parsed.schema_uid) << path;
        EXPECT_EQ(written.schema_endpoint, parsed.schema_endpoint) << path;
        EXPECT_EQ(written.used_deprecated_traversal, parsed.used_deprecated_traversal) << path;
    }
}

TEST_F(ResolverPathRoundTrip, AShotInBothLayoutsIsAmbiguous) {
    KovraParseOptions options;
    options.include_deprecated = true;
    resolvers::GenericResolver resolver(options, "", uniqueRegistryName("round-trip"));
    const AnyMap shot = ctx({{"project.name", std::string("demo")},
                             {"shot.sequence", std::string("sq010")},
                             {"shot.name", std::string("sh0040")}});
    const auto written = resolver.pathFromContext(
        shot, std::vector<std::string>{"shot", "legacy_shot"}, std::nullopt);
    EXPECT_EQ(written.status, ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS);
    EXPECT_EQ(paths(written.matches),
              (std::vector<std::string>{"/mnt/prod/demo/shots/sq010/sh0040",
                                        "/mnt/prod/demo/_legacy/SQ010_SH0040"}));
}
