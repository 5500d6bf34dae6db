#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../loader/schema_root_path.h"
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

// A root_path naming a variable that is not set still expands as before (the
// root becomes the schema's own folder), but each such schema is warned of
// once, with the variable named.
using SchemaLoaderRootPathMendedFaults = loader_test::LoaderTest;

TEST_F(SchemaLoaderRootPathMendedFaults, AnUnsetVariableIsWarnedOfOncePerSchema) {
    ScopedEnv unset("KOVRA_TEST_UNSET_ROOT", std::nullopt);
    ScopedEnv other("KOVRA_TEST_UNSET_OTHER", std::nullopt);
    ScopedEnv chained("KOVRA_TEST_CHAINED_ROOT", std::string("${KOVRA_TEST_UNSET_OTHER}/x"));
    ScopedEnv set("KOVRA_TEST_SET_ROOT", std::string("/mnt/shows"));
    ScopedEnv empty("KOVRA_TEST_EMPTY_ROOT", std::string(""));
    const std::string a = write("a.kovra", "{ uid: 'a', root_path: '${KOVRA_TEST_UNSET_ROOT}' }");
    // Imported by c and found again on the search path: loaded twice, warned of once.
    const std::string b = write("b.kovra", "{ uid: 'b', root_path: '${KOVRA_TEST_CHAINED_ROOT}/${KOVRA_TEST_UNSET_ROOT}' }");
    write("c.kovra", "{ uid: 'c', import: ['b'], root_path: '${KOVRA_TEST_SET_ROOT}/${KOVRA_TEST_EMPTY_ROOT}c' }");
    write("d.kovra", "{ uid: 'd', root_path: 'show/$KOVRA_TEST_UNSET_ROOT/${}' }");

    loader_test::Logs logs;
    loader.preload();
    const std::string text = logs.take();
    const auto warnings = [&](const std::string& line) {
        std::size_t count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(warnings("root_path of schema 'a' in " + a +
                       " names the environment variable 'KOVRA_TEST_UNSET_ROOT', which is not set"),
              1u)
        << text;
    // The first variable met unset, inside a value as well.
    EXPECT_EQ(warnings("root_path of schema 'b' in " + b +
                       " names the environment variable 'KOVRA_TEST_UNSET_OTHER', which is not set"),
              1u)
        << text;
    EXPECT_EQ(warnings("names the environment variable"), 2u) << text;  // set, empty or no reference: no line

    EXPECT_EQ(loader.loadInfo("a").root_path, dir.str() + "/");
    EXPECT_EQ(loader.loadInfo("c").root_path, "/mnt/shows/c");
}

}  // namespace
