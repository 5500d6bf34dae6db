// Cases found by fuzzing the resolver against the example schemas.
#include "resolver_test_support.h"

#include <kovra/resolvers/generic_resolver.h>

using namespace kovra;
using namespace resolver_test;

// The asset pattern nested one repeat in another; with case ignored, a long
// name that does not fit took exponential time to fail. It now fails at once
// with the result a short one always had.
TEST(ExamplesFuzzFindings, AssetNamesThatDoNotFitFailAtOnce) {
    ScopedEnv env("KOVRA_SCHEMA_PATH", std::string(KOVRA_SOURCE_DIR) + "/examples/schemas");
    resolvers::GenericResolver resolver({}, "", uniqueRegistryName("examples-fuzz"));
    const std::string base = "/mnt/prod/demo/assets/character/";
    const auto shorter = resolver.contextFromPath(base + "a=", std::nullopt, std::nullopt);
    const auto longer = resolver.contextFromPath(base + std::string(64, 'a') + "=", std::nullopt, std::nullopt);
    EXPECT_EQ(shorter.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(longer.status, shorter.status);
    EXPECT_EQ(longer.schema_endpoint_path, shorter.schema_endpoint_path);

    for (const char* name : {"heroRobot", "hero", "robot2", "h"}) {
        const auto fits = resolver.contextFromPath(base + name, std::nullopt, std::nullopt);
        EXPECT_EQ(fits.status, ResolverStatus::SUCCESS) << name;
        EXPECT_EQ(textAt(fits.context, "asset.name"), name);
    }
    EXPECT_EQ(resolver.contextFromPath(base + "a1", std::nullopt, std::nullopt).status, ResolverStatus::PARTIAL);
}
