// The sample paths of the README resolve against examples/schemas to the
// contexts the README shows.
#include "resolver_test_support.h"

#include <kovra/resolvers/generic_resolver.h>

using namespace kovra;
using namespace resolver_test;

// Each case resolves one README sample path against the example schemas and checks its status,
// endpoint, deprecated flag and chosen context values. A path that should fail carries a null
// endpoint and empty value lists.
TEST(ResolverExamples, SamplePathsResolveAsTheReadmeShows) {
    // The schema search path must point at the examples folder before the resolver below is built,
    // so env is declared first and lives for the whole test.
    ScopedEnv env("KOVRA_SCHEMA_PATH", std::string(KOVRA_SOURCE_DIR) + "/examples/schemas");
    resolvers::GenericResolver resolver({}, "", uniqueRegistryName("examples"));

    // Texts are compared through textAt and numbers through intAt, both keyed by dotted paths into
    // the nested context, such as "shot.number". deprecated is the expected
    // used_deprecated_traversal.
    const struct {
        const char* path;
        ResolverStatus status;
        const char* endpoint;
        std::vector<std::pair<const char*, const char*>> texts;
        std::vector<std::pair<const char*, int>> numbers;
        bool deprecated;
    } cases[] = {
        {"/mnt/prod/demo", ResolverStatus::SUCCESS, "project",
         {{"project.name", "demo"}, {"project.code", "DEMO"}}, {}, false},
        {"/mnt/prod/demo/shots/sq010/sh0040", ResolverStatus::SUCCESS, "shot",
         {{"shot.sequence", "sq010"}, {"shot.name", "sh0040"}}, {{"shot.number", 40}}, false},
        {"/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
         ResolverStatus::SUCCESS, "shot_file",
         {{"task.name", "comp"}, {"task.label", "Comp"}, {"file.variant", "main"}, {"file.extension", "exr"}},
         {{"file.version", 3}, {"shot.number", 40}}, false},
        {"/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
         ResolverStatus::SUCCESS, "asset_file",
         {{"asset.type", "character"}, {"asset.name", "heroRobot"}, {"asset.family", "hero"},
          {"asset.variant", "robot"}, {"task.label", "Model"}},
         {{"file.version", 12}}, false},
        {"/mnt/prod/demo/SQ020_SH0100", ResolverStatus::SUCCESS, "legacy_shot",
         {{"shot.sequence", "sq020"}, {"shot.name", "sh0100"}}, {{"shot.number", 100}}, true},
        {"/mnt/prod/demo/SQ020_SH0100/comp/notes.txt", ResolverStatus::PARTIAL, "legacy_shot",
         {{"shot.name", "sh0100"}}, {}, true},
        {"/mnt/prod/demo/props", ResolverStatus::ERROR, nullptr, {}, {}, false},
        {"/srv/elsewhere/file.txt", ResolverStatus::ERROR, nullptr, {}, {}, false},
    };
    for (const auto& c : cases) {
        // Tags every failure inside this iteration with the sample path, so a broken case is named
        // in the output.
        SCOPED_TRACE(c.path);
        const auto result = resolver.contextFromPath(c.path, std::nullopt, std::nullopt);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.schema_endpoint.value_or("<none>"), c.endpoint ? c.endpoint : "<none>");
        EXPECT_EQ(result.used_deprecated_traversal, c.deprecated);
        for (const auto& [key, text] : c.texts) EXPECT_EQ(textAt(result.context, key), text) << key;
        for (const auto& [key, number] : c.numbers) EXPECT_EQ(intAt(result.context, key), number) << key;
    }
    // The partial sample is resolved again to check where it stops. The resolved prefix
    // "/mnt/prod/demo/SQ020_SH0100" and the unresolved rest "/comp/notes.txt" join back into the
    // input.
    const auto partial =
        resolver.contextFromPath("/mnt/prod/demo/SQ020_SH0100/comp/notes.txt", std::nullopt, std::nullopt);
    EXPECT_EQ(partial.resolved_path, "/mnt/prod/demo/SQ020_SH0100");
    EXPECT_EQ(partial.unresolved_path, "/comp/notes.txt");
}

// With deprecated folders included, the old "_legacy/sq020_sh0100" layout resolves to
// project.legacy.legacy_shot, and "sh0100" still gives shot.number 100.
TEST(ResolverExamples, OldLayoutBelowTheLegacyFolderWhenDeprecatedFoldersAreIncluded) {
    ScopedEnv env("KOVRA_SCHEMA_PATH", std::string(KOVRA_SOURCE_DIR) + "/examples/schemas");
    KovraParseOptions options;
    options.include_deprecated = true;
    resolvers::GenericResolver resolver(options, "", uniqueRegistryName("examples"));
    const auto result = resolver.contextFromPath("/mnt/prod/demo/_legacy/sq020_sh0100", std::nullopt,
                                                 std::vector<std::string>{"prod*"});
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.schema_endpoint_path, "project.legacy.legacy_shot");
    EXPECT_EQ(intAt(result.context, "shot.number"), 100);
    // Under these options, the uppercase legacy path that the default resolver read with SUCCESS
    // is refused with ERROR.
    EXPECT_EQ(resolver.contextFromPath("/mnt/prod/demo/SQ020_SH0100", std::nullopt, std::nullopt).status,
              ResolverStatus::ERROR);
}

// Found by fuzzing the resolver against the example schemas: the asset
// pattern nested one repeat in another; with case ignored, a long name that
// does not fit took exponential time to fail. It now fails at once with the
// result a short one always had.
TEST(ExamplesFuzzFindings, AssetNamesThatDoNotFitFailAtOnce) {
    ScopedEnv env("KOVRA_SCHEMA_PATH", std::string(KOVRA_SOURCE_DIR) + "/examples/schemas");
    resolvers::GenericResolver resolver({}, "", uniqueRegistryName("examples-fuzz"));
    const std::string base = "/mnt/prod/demo/assets/character/";
    // "a=" cannot be an asset name, so resolution stops after the asset type with PARTIAL.
    const auto shorter = resolver.contextFromPath(base + "a=", std::nullopt, std::nullopt);
    // Sixty-four letters before the "=" must fail in the same way and at the same endpoint path as
    // the one-letter name.
    const auto longer = resolver.contextFromPath(base + std::string(64, 'a') + "=", std::nullopt, std::nullopt);
    EXPECT_EQ(shorter.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(longer.status, shorter.status);
    EXPECT_EQ(longer.schema_endpoint_path, shorter.schema_endpoint_path);

    // Each name that fits is taken whole as asset.name.
    for (const char* name : {"heroRobot", "hero", "robot2", "h"}) {
        const auto fits = resolver.contextFromPath(base + name, std::nullopt, std::nullopt);
        EXPECT_EQ(fits.status, ResolverStatus::SUCCESS) << name;
        EXPECT_EQ(textAt(fits.context, "asset.name"), name);
    }
    // "a1" is refused like "a=", even though "robot2" above fits.
    EXPECT_EQ(resolver.contextFromPath(base + "a1", std::nullopt, std::nullopt).status, ResolverStatus::PARTIAL);
}
