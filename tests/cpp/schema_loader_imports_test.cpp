/*
 * Tests how the schema loader follows "import" entries during preload. The cases cover relative,
 * path-searched and absolute imports, merge precedence, missing or malformed entries, cycles, a
 * depth cap and targets that are not regular files. Each test writes schema files into the
 * fixture's searched directory (dir) or into lib, then calls preload. It checks the log text
 * captured by Logs, the names from availableSchema, the documents from getMergedDoc and the paths
 * from loadInfo. Files under lib are mostly reached by absolute imports built from lib.str().
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <kovra/loader/file_schema_loader.h>

#include "schema_loader_test_support.h"

namespace {

using loader_test::contains;
using loader_test::LoaderTest;
using loader_test::Logs;
using loader_test::ScopedEnv;
using loader_test::TempDir;

// Imported files live outside the search path unless a test says otherwise,
// so that only imports load them.
class SchemaLoaderImports : public LoaderTest {
protected:
    TempDir lib;
};

// Counts matches of part in text, resuming one character after each hit, so overlapping matches
// count. For example, "aaa" with "aa" gives 2.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// "./../base" resolves against shows/, the importing file's directory, so it reaches base.kovra.
// The importer's own keys win in templates, aliases and config.variables, and keys found only in
// base are added. A functor_variables entry is taken whole rather than merged key by key, so f
// keeps x and loses y.
TEST_F(SchemaLoaderImports, RelativeImportsLoadAndMerge) {
    write("base.kovra",
          "{uid: 'base', templates: {t: {pattern: 'base_t'}, u: {pattern: 'base_u'}},"
          " aliases: {up: 'kovra.upper', low: 'x.low'},"
          " config: {variables: {a: 2, b: 3}, case_sensitive: true,"
          "          functor_variables: {f: {y: 2}, g: {z: 3}}}}");
    const std::string main_file = write(
        "shows/main.kovra",
        "{uid: 'main', import: ['./../base'], templates: {t: {pattern: 'own_t'}},"
        " aliases: {up: 'mine.upper'},"
        " config: {variables: {a: 1}, functor_variables: {f: {x: 1}}}}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_TRUE(contains(out, "Importing: ./../base -> ")) << out;
    const Json::Value& doc = *loader.getMergedDoc("main");
    EXPECT_EQ(doc["templates"]["t"]["pattern"].asString(), "own_t");
    EXPECT_EQ(doc["templates"]["u"]["pattern"].asString(), "base_u");
    EXPECT_EQ(doc["aliases"]["up"].asString(), "mine.upper");
    EXPECT_EQ(doc["aliases"]["low"].asString(), "x.low");
    EXPECT_EQ(doc["config"]["variables"]["a"].asInt(), 1);
    EXPECT_EQ(doc["config"]["variables"]["b"].asInt(), 3);
    EXPECT_TRUE(doc["config"]["case_sensitive"].asBool());
    EXPECT_TRUE(doc["config"]["functor_variables"]["f"].isMember("x"));
    EXPECT_FALSE(doc["config"]["functor_variables"]["f"].isMember("y"));
    EXPECT_EQ(doc["config"]["functor_variables"]["g"]["z"].asInt(), 3);
    // "import" itself stays in the document.
    EXPECT_TRUE(doc["import"].isArray());
    // base is listed because it sits in dir, which preload scans directly. The expected lists
    // throughout are in name order.
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"base", "main"}));
    EXPECT_EQ(loader.loadInfo("main").path, main_file);
}

// Names without "./" are looked up in each KOVRA_SCHEMA_PATH entry, split on ';' and tried in the
// order given. "sub/x" reaches a file in a subdirectory. A schema is listed under its uid, not its
// file name.
TEST_F(SchemaLoaderImports, NamedImportsSearchThePathInOrder) {
    lib.write("common.kovra", "{uid: 'common_lib', templates: {from: {pattern: 'lib'}}}");
    lib.write("sub/x.kovra", "{uid: 'sub_x'}");
    write("a.kovra", "{uid: 'a', import: ['common', 'sub/x']}");
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str() + ";" + lib.str());
    loader.preload();
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"a", "common_lib", "sub_x"}));
    EXPECT_EQ((*loader.getMergedDoc("a"))["templates"]["from"]["pattern"].asString(), "lib");
    EXPECT_EQ(loader.loadInfo("common_lib").path, (lib.path() / "common.kovra").string());
}

// Both first and second import shared. The log shows shared is read once, yet second's merged
// document still receives shared's template.
TEST_F(SchemaLoaderImports, ARecordedImportIsOnlyMerged) {
    lib.write("first.kovra", "{uid: 'first', import: ['./shared']}");
    lib.write("second.kovra", "{uid: 'second', import: ['./shared']}");
    lib.write("shared.kovra", "{uid: 'shared', templates: {s: {}}}");
    write("a.kovra", "{uid: 'a', import: ['" + lib.str() + "/first', '" + lib.str() + "/second']}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_EQ(count(out, "Importing: ./shared"), 1u) << out;
    EXPECT_TRUE((*loader.getMergedDoc("second"))["templates"].isMember("s"));
    EXPECT_EQ(loader.availableSchema(),
              (std::vector<std::string>{"a", "first", "second", "shared"}));
}

// None of the lib files has a uid. When one and two both define t, the earlier import's value
// stays. two's own v arrives, but c, which two got from three, does not reach a.
TEST_F(SchemaLoaderImports, FirstImportWinsAndOnlyOwnTextTravels) {
    lib.write("one.kovra", "{templates: {t: {pattern: 'one'}}}");
    lib.write("two.kovra", "{import: ['./three'], templates: {t: {pattern: 'two'}, v: {}}}");
    lib.write("three.kovra", "{templates: {c: {}}}");
    write("a.kovra", "{uid: 'a', import: ['" + lib.str() + "/one', '" + lib.str() + "/two']}");
    loader.preload();
    const Json::Value& templates = (*loader.getMergedDoc("a"))["templates"];
    EXPECT_EQ(templates["t"]["pattern"].asString(), "one");
    EXPECT_TRUE(templates.isMember("v"));
    EXPECT_FALSE(templates.isMember("c"));
}

// An own value that is not an object (a string, or the number 5) is replaced by the imported
// object.
TEST_F(SchemaLoaderImports, NonObjectOwnValuesAreReplaced) {
    lib.write("base.kovra", "{templates: {t: {}}, config: {variables: {a: 1}}}");
    write("a.kovra",
          "{uid: 'a', import: ['" + lib.str() + "/base'], templates: 'text', config: {variables: 5}}");
    loader.preload();
    const Json::Value& doc = *loader.getMergedDoc("a");
    EXPECT_TRUE(doc["templates"].isMember("t"));
    EXPECT_EQ(doc["config"]["variables"]["a"].asInt(), 1);
}

// A named, a relative and a non-string entry each give a warning that names the importing file. A
// non-array import value produces no warning that is checked here. Both files still load.
TEST_F(SchemaLoaderImports, MissingImportsWarnAndLoadingGoesOn) {
    write("a.kovra", "{uid: 'a', import: ['nothing_here', './nor_here', 7]}");
    write("b.kovra", "{uid: 'b', import: 'not an array'}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    const std::string from = "(from " + (dir.path() / "a.kovra").string() + ")";
    EXPECT_TRUE(contains(out, "Import not found: nothing_here " + from)) << out;
    EXPECT_TRUE(contains(out, "Import not found: ./nor_here " + from)) << out;
    EXPECT_TRUE(contains(out, "Import not found: 7 " + from)) << out;
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"a", "b"}));
}

// A nested array inside import fails the whole importing file with an error, so bad is not listed,
// while ok stays.
TEST_F(SchemaLoaderImports, ABadImportElementFailsTheImportingFile) {
    lib.write("ok.kovra", "{uid: 'ok'}");
    const std::string bad =
        write("bad.kovra", "{uid: 'bad', import: ['" + lib.str() + "/ok', ['nested']]}");
    Logs logs;
    loader.preload();
    EXPECT_TRUE(contains(logs.take(), "Error loading " + bad + ": "));
    // Imports handled before the failure stay loaded.
    EXPECT_EQ(loader.availableSchema(), std::vector<std::string>{"ok"});
}

// decl has no uid, so each importer loads it afresh and its functor is registered once per import,
// twice in all.
TEST_F(SchemaLoaderImports, ImportedFilesWithoutUidLoadEachTime) {
    lib.write("decl.kovra", "{functors: [{name: 'f', module: 'lib'}]}");
    write("a.kovra", "{uid: 'a', import: ['" + lib.str() + "/decl']}");
    write("b.kovra", "{uid: 'b', import: ['" + lib.str() + "/decl']}");
    Logs logs;
    loader.preload();
    EXPECT_EQ(count(logs.take(), "Registered functor: lib.f (f)"), 2u);
}

// A file importing itself, or files importing each other in a ring, used to
// recurse without end.
using SchemaLoaderImportsMendedFaults = SchemaLoaderImports;

// The cycle message names the file's full path both as the one being loaded and as the importer.
// The file itself still loads.
TEST_F(SchemaLoaderImportsMendedFaults, SelfImportEnds) {
    const std::string a = write("a.kovra", "{uid: 'a', import: ['./a'], templates: {t: {}}}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_TRUE(contains(out, "Import cycle: " + a + " is already being loaded (from " + a + ")"))
        << out;
    EXPECT_EQ(loader.availableSchema(), std::vector<std::string>{"a"});
}

// start imports ring_a, ring_a imports ring_b, and ring_b's import of ring_a closes the ring.
TEST_F(SchemaLoaderImportsMendedFaults, RingEndsAndStillMerges) {
    lib.write("a.kovra", "{uid: 'ring_a', import: ['./b'], templates: {from_a: {}}}");
    lib.write("b.kovra", "{uid: 'ring_b', import: ['./a'], templates: {from_b: {}}}");
    write("start.kovra", "{uid: 'start', import: ['" + lib.str() + "/a']}");
    Logs logs;
    loader.preload();
    EXPECT_TRUE(contains(logs.take(), "Import cycle: "));
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"ring_a", "ring_b", "start"}));
    // The import that closes the ring is not loaded but still merged.
    EXPECT_TRUE((*loader.getMergedDoc("ring_b"))["templates"].isMember("from_a"));
    EXPECT_TRUE((*loader.getMergedDoc("ring_a"))["templates"].isMember("from_b"));
}

// Both spellings normalise to a.kovra, so each gives one cycle message, two in all. keep.kovra is
// written so that sub exists as a real directory.
TEST_F(SchemaLoaderImportsMendedFaults, SpellingsOfOneFileAreOneFile) {
    // "./sub/../a" names a.kovra itself, though the text differs.
    write("sub/keep.kovra", "{}");
    write("a.kovra", "{uid: 'a', import: ['./sub/../a', './sub/./../a']}");
    Logs logs;
    loader.preload();
    EXPECT_EQ(count(logs.take(), "Import cycle: "), 2u);
    EXPECT_EQ(loader.availableSchema(), std::vector<std::string>{"a"});
}

// Depths count from top as 1, so c0 is 2 and c30 is 32. That makes top plus c0 to c30 thirty-two
// schemas.
TEST_F(SchemaLoaderImportsMendedFaults, NestingStopsAtAFixedDepth) {
    // A chain of 60 files, each importing the next: deep but not a cycle.
    for (int i = 0; i < 60; ++i) {
        lib.write("c" + std::to_string(i) + ".kovra",
                  "{uid: 'c" + std::to_string(i) + "', import: ['./c" + std::to_string(i + 1) +
                      "'], templates: {t" + std::to_string(i) + ": {}}}");
    }
    write("top.kovra", "{uid: 'top', import: ['" + lib.str() + "/c0']}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_TRUE(contains(out, "Imports nested deeper than 32 files: ")) << out;
    // top and c0 .. c30 are loaded; c31 would be the 33rd nested load.
    EXPECT_EQ(loader.availableSchema().size(), 32u);
    EXPECT_NE(loader.getMergedDoc("c30"), nullptr);
    EXPECT_EQ(loader.getMergedDoc("c31"), nullptr);
    // c31 is not loaded, yet its own template t31 still reaches c30, as with the ring-closing
    // import.
    EXPECT_TRUE((*loader.getMergedDoc("c30"))["templates"].isMember("t31"));
}

// A FIFO, a symlink to /dev/zero and a directory, each named with .kovra, must all be reported as
// not found. ASSERT stops the test if the FIFO cannot be made.
TEST_F(SchemaLoaderImportsMendedFaults, WhatIsNoRegularFileIsNotFound) {
    // Reading a FIFO waited for a writer for ever, and /dev/zero ran without end.
    ASSERT_EQ(::mkfifo((lib.path() / "pipe.kovra").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", lib.path() / "zero.kovra");
    std::filesystem::create_directories(lib.path() / "folder.kovra");
    lib.write("ok.kovra", "{uid: 'ok', templates: {t: {}}}");
    const std::string a =
        lib.write("a.kovra", "{uid: 'a', import: ['./pipe', './zero', './folder', './ok']}");
    write("main.kovra", "{uid: 'main', import: ['" + lib.str() + "/a']}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    for (const char* name : {"./pipe", "./zero", "./folder"})
        EXPECT_TRUE(contains(out, std::string("Import not found: ") + name + " (from " + a + ")")) << out;
    // The three rejected targets leave no entry, while ok, imported after them, loads and merges
    // into a.
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"a", "main", "ok"}));
    EXPECT_TRUE((*loader.getMergedDoc("a"))["templates"].isMember("t"));
}

}  // namespace
