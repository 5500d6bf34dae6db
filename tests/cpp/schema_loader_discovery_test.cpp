#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <kovra/loader/file_schema_loader.h>
#include <kovra/loader/schema_discovery.h>

#include "schema_loader_test_support.h"

namespace {

namespace fs = std::filesystem;
using loader_test::contains;
using loader_test::LoaderTest;
using loader_test::Logs;
using loader_test::ScopedEnv;
using loader_test::TempDir;

using SchemaLoaderDiscovery = LoaderTest;

TEST(SchemaLoaderSearchPath, SplitsAtSemicolons) {
    {
        ScopedEnv env("KOVRA_SCHEMA_PATH", std::nullopt);
        EXPECT_FALSE(kovra::core::schemaSearchPath().has_value());
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a;;b", {"a", "", "b"}},
        {";a", {"", "a"}},
        {"a;", {"a"}},
        {"/x:/y", {"/x:/y"}},
    };
    for (const auto& [value, expected] : cases) {
        ScopedEnv env("KOVRA_SCHEMA_PATH", value);
        EXPECT_EQ(kovra::core::schemaSearchPath().value(), expected) << value;
    }
}

TEST(SchemaLoaderSearchPath, SchemaExtension) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"a.kovra", true},     {"a.b.kovra", true},   {"..kovra", true},
        {".kovra", false},     {"x.KOVRA", false},    {"c.kovra.bak", false},
        {"kovra", false},      {"a.kovr", false},     {"a.kovra5", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(kovra::core::hasSchemaExtension(name), expected) << name;
}

TEST_F(SchemaLoaderDiscovery, UnsetPathWarnsAndLoadsNothingOnce) {
    ScopedEnv env("KOVRA_SCHEMA_PATH", std::nullopt);
    Logs logs;
    loader.preload();
    loader.preload();
    const std::string out = logs.take();
    const std::string warning = "KOVRA_SCHEMA_PATH environment variable not set";
    ASSERT_TRUE(contains(out, warning)) << out;
    EXPECT_FALSE(contains(out.substr(out.find(warning) + warning.size()), warning)) << out;
    EXPECT_FALSE(contains(out, "Discovered"));
    EXPECT_TRUE(loader.availableSchema().empty());
    EXPECT_TRUE(loader.match(std::nullopt, std::nullopt, std::nullopt).empty());
    try {
        loader.loadInfo("x");
        FAIL() << "loadInfo of an unknown uid must throw";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Schema UID 'x' not found");
    }
    EXPECT_THROW(loader.loadSchema("x"), std::invalid_argument);
    EXPECT_EQ(loader.getMergedDoc("x"), nullptr);
}

TEST_F(SchemaLoaderDiscovery, EmptyPathScansNothing) {
    write("a.kovra", "{uid: 'a'}");
    ScopedEnv env("KOVRA_SCHEMA_PATH", std::string(""));
    Logs logs;
    loader.preload();
    EXPECT_TRUE(contains(logs.take(), "Discovered 0 schema files"));
    EXPECT_TRUE(loader.availableSchema().empty());
}

TEST_F(SchemaLoaderDiscovery, EntriesInOrderSkippingEmptyAndMissingOnes) {
    TempDir a, b;
    a.write("one.kovra", "{uid: 'one'}");
    b.write("two.kovra", "{uid: 'two'}");
    const std::string file = a.write("plain.txt", "");
    const std::string missing = (a.path() / "missing").string();
    ScopedEnv env("KOVRA_SCHEMA_PATH", a.str() + ";;" + b.str() + ";" + file + ";" + missing);
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_TRUE(contains(out, "Scanning directory: " + a.str())) << out;
    EXPECT_TRUE(contains(out, "Scanning directory: " + b.str())) << out;
    EXPECT_TRUE(contains(out, "Search path entry is not a directory: " + file)) << out;
    EXPECT_TRUE(contains(out, "Search path directory does not exist: " + missing)) << out;
    EXPECT_TRUE(contains(out, "Discovered 2 schema files")) << out;
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(SchemaLoaderDiscovery, OnlyKovraFilesAreLoadedRecursively) {
    write("a.kovra", "{uid: 'a'}");
    write("sub/deeper/b.kovra", "{uid: 'b'}");
    write("c.kovra.bak", "{uid: 'c'}");
    write(".kovra", "{uid: 'dot'}");
    write("D.KOVRA", "{uid: 'd'}");
    loader.preload();
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(loader.loadInfo("b").path, (dir.path() / "sub/deeper/b.kovra").string());
}

TEST_F(SchemaLoaderDiscovery, SymbolicLinks) {
    TempDir outside;
    outside.write("linked_dir/in_dir.kovra", "{uid: 'in_dir'}");
    const std::string target = outside.write("target.kovra", "{uid: 'by_link'}");
    fs::create_directory_symlink(outside.path() / "linked_dir", dir.path() / "linked_dir");
    fs::create_symlink(target, dir.path() / "link.kovra");
    fs::create_symlink(dir.path() / "nowhere.kovra", dir.path() / "broken.kovra");
    loader.preload();
    // A link to a file counts, a link to a directory is not descended into.
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"by_link"}));
}

TEST_F(SchemaLoaderDiscovery, TheLastFileOfAUidWins) {
    TempDir second;
    write("x.kovra", "{uid: 'x', pattern: 'first'}");
    const std::string later = second.write("x.kovra", "{uid: 'x', pattern: 'second'}");
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str() + ";" + second.str());
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_TRUE(contains(out, "Discovered 1 schema files")) << out;
    EXPECT_EQ(loader.loadInfo("x").path_pattern, "second");
    EXPECT_EQ(loader.loadInfo("x").path, later);
    EXPECT_EQ((*loader.getMergedDoc("x"))["pattern"].asString(), "second");
    EXPECT_EQ(registry.getSchemaInfo("x")->path_pattern, "second");
}

TEST_F(SchemaLoaderDiscovery, FilesWithoutAStringUidOnlyDeclare) {
    write("a.kovra", "{functors: [{name: 'fmt', module: 'studio.a'}]}");
    write("b.kovra", "{uid: 12, functors: [{name: 'fmt', module: 'studio.b'}]}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_TRUE(loader.availableSchema().empty());
    EXPECT_TRUE(registry.getFunctorInfo("studio.a.fmt").has_value());
    EXPECT_TRUE(registry.getFunctorInfo("studio.b.fmt").has_value());
    EXPECT_FALSE(contains(out, "Registered schema")) << out;
    EXPECT_FALSE(contains(out, "Error")) << out;
}

TEST_F(SchemaLoaderDiscovery, BrokenFilesAreLoggedAndSkipped) {
    const std::string syntax = write("a_syntax.kovra", "{uid: 'a',\n  pattern: }");
    const std::string array = write("b_array.kovra", "[1, 2]");
    const std::string typed = write("c_typed.kovra", "{uid: 'c', pattern: ['x']}");
    const std::string null_file = write("d_null.kovra", "null");
    write("e_good.kovra", "{uid: 'good'}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_TRUE(contains(out, "JSON5 parse error in " + syntax + ": 2:")) << out;
    EXPECT_TRUE(contains(out, "Error loading " + array + ": ")) << out;
    EXPECT_TRUE(contains(out, "Error loading " + typed + ": ")) << out;
    EXPECT_FALSE(contains(out, null_file)) << out;
    EXPECT_EQ(loader.availableSchema(), std::vector<std::string>{"good"});
}

TEST_F(SchemaLoaderDiscovery, RootPathsAreRewrittenInTheDocument) {
    ScopedEnv show("KOVRA_TEST_DISCOVERY_ROOT", std::string("/mnt/shows"));
    write("schemas/rel.kovra", "{uid: 'rel', root_path: 'data'}");
    write("schemas/up.kovra", "{uid: 'up', root_path: '../data'}");
    write("schemas/env.kovra", "{uid: 'env', root_path: '${KOVRA_TEST_DISCOVERY_ROOT}/show'}");
    write("schemas/uri.kovra", "{uid: 'uri', root_path: 's3://bucket/x'}");
    write("schemas/empty.kovra", "{uid: 'empty', root_path: ''}");
    write("schemas/win.kovra", "{uid: 'win', root_path: 'C:/show'}");
    write("schemas/none.kovra", "{uid: 'none'}");
    loader.preload();
    const std::string schemas = (dir.path() / "schemas").string();
    EXPECT_EQ(loader.loadInfo("rel").root_path, schemas + "/data");
    EXPECT_EQ(loader.loadInfo("up").root_path, dir.str() + "/data");
    EXPECT_EQ(loader.loadInfo("env").root_path, "/mnt/shows/show");
    EXPECT_EQ(loader.loadInfo("uri").root_path, "s3://bucket/x");
    EXPECT_EQ(loader.loadInfo("empty").root_path, schemas + "/");
    EXPECT_EQ(loader.loadInfo("win").root_path, "C:/show");
    EXPECT_EQ(loader.loadInfo("none").root_path, "");
    EXPECT_EQ((*loader.getMergedDoc("rel"))["root_path"].asString(), schemas + "/data");
    EXPECT_FALSE(loader.getMergedDoc("none")->isMember("root_path"));
}

TEST_F(SchemaLoaderDiscovery, ScanErrorLeavesPreloadAndItScansAgain) {
    // A link to itself cannot be tested ("too many levels of symbolic links"),
    // which is no "does not exist".
    const fs::path entry = dir.path() / "entry";
    fs::create_symlink(entry, entry);
    ScopedEnv env("KOVRA_SCHEMA_PATH", entry.string());
    EXPECT_THROW(loader.preload(), fs::filesystem_error);
    fs::remove(entry);
    write("entry/a.kovra", "{uid: 'a'}");
    loader.preload();
    EXPECT_EQ(loader.availableSchema(), std::vector<std::string>{"a"});
}

}  // namespace
