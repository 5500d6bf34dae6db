#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <kovra/loader/schema_root_path.h>

#include "schema_loader_test_support.h"

namespace {

using kovra::core::resolveSchemaRootPath;
using loader_test::ScopedEnv;

struct RootCase {
    const char* root;
    const char* expected;
};

TEST(SchemaLoaderRootPath, Table) {
    const std::string file = "/srv/schemas/a.kovra";
    const std::vector<RootCase> cases = {
        // URIs: three characters or more holding "://".
        {"s3://bucket/x", "s3://bucket/x"},
        {"://", "://"},
        {"file:///srv/show", "file:///srv/show"},
        // Absolute or rooted paths stay as written, Windows forms included.
        {"/srv/show", "/srv/show"},
        {"/srv//show/../x", "/srv//show/../x"},
        {"C:\\show", "C:\\show"},
        {"C:/show", "C:/show"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\show", "\\show"},
        // Relative paths are joined to the schema's folder and normalised.
        {"data", "/srv/schemas/data"},
        {"../data", "/srv/data"},
        {"./a/./b//c/..", "/srv/schemas/a/b/"},
        {".", "/srv/schemas/"},
        {"", "/srv/schemas/"},
        {"C:show", "/srv/schemas/C:show"},
        {"C:", "/srv/schemas/C:"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveSchemaRootPath(c.root, file), c.expected) << c.root;
}

TEST(SchemaLoaderRootPath, EnvironmentReferencesExpandFirst) {
    ScopedEnv show("KOVRA_TEST_SHOW_ROOT", std::string("/mnt/shows"));
    ScopedEnv bucket("KOVRA_TEST_BUCKET", std::string("s3://bucket"));
    ScopedEnv unset("KOVRA_TEST_UNSET", std::nullopt);
    const std::string file = "/srv/schemas/a.kovra";
    EXPECT_EQ(resolveSchemaRootPath("${KOVRA_TEST_SHOW_ROOT}/show", file), "/mnt/shows/show");
    EXPECT_EQ(resolveSchemaRootPath("${KOVRA_TEST_BUCKET}/x", file), "s3://bucket/x");
    // An unset reference expands to nothing, leaving a relative path.
    EXPECT_EQ(resolveSchemaRootPath("${KOVRA_TEST_UNSET}show", file), "/srv/schemas/show");
}

TEST(SchemaLoaderRootPath, RelativeSchemaFileResolvesAgainstTheCurrentDirectory) {
    const auto cwd = std::filesystem::current_path();
    EXPECT_EQ(resolveSchemaRootPath("data", "schemas/a.kovra"), (cwd / "schemas/data").string());
    EXPECT_EQ(resolveSchemaRootPath("data", "a.kovra"), (cwd / "data").string());
}

}  // namespace
