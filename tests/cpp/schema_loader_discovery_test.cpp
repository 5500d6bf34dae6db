/*
 * Checks how FileSchemaLoader.preload finds schema files. It reads KOVRA_SCHEMA_PATH as
 * ';'-separated entries, walks each directory recursively for names ending in .kovra, parses each
 * file, and registers uids with the last file of a uid winning. It also checks the warnings for
 * bad entries, loops, unreadable folders, over-long names and non-UTF-8 files, and that these
 * warnings appear only from Info verbosity. Each test changes the environment through ScopedEnv
 * and reads logs through captures, and the encoding tests build a fresh registry and loader per
 * folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <kovra/core/logging.h>
#include <kovra/core/registry.h>
#include <kovra/loader/file_schema_loader.h>

#include "../../loader/schema_discovery.h"
#include "log_capture.h"
#include "schema_loader_test_support.h"

namespace {

namespace fs = std::filesystem;
using loader_test::contains;
using loader_test::LoaderTest;
using loader_test::Logs;
using loader_test::ScopedEnv;
using loader_test::TempDir;

using SchemaLoaderDiscovery = LoaderTest;

// Separators are ';' only. An empty entry is kept between or before others but dropped after the
// last one, so "a;" gives one entry and ";a" gives two. An unset variable gives nullopt, while an
// empty one gives an empty list.
TEST(SchemaLoaderSearchPath, SplitsAtSemicolons) {
    {
        // An inner scope, so the variable is unset only for this check and put back before the
        // loop sets it again.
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

// The suffix .kovra is case-sensitive and needs a non-empty stem: ".kovra" alone is rejected, but
// "..kovra" has the stem "." and passes.
TEST(SchemaLoaderSearchPath, SchemaExtension) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"a.kovra", true},     {"a.b.kovra", true},   {"..kovra", true},
        {".kovra", false},     {"x.KOVRA", false},    {"c.kovra.bak", false},
        {"kovra", false},      {"a.kovr", false},     {"a.kovra5", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(kovra::core::hasSchemaExtension(name), expected) << name;
}

// Preloading twice warns only once about the unset variable. With nothing loaded, every lookup
// fails the same way as an unknown uid, and getMergedDoc returns nullptr instead of throwing.
TEST_F(SchemaLoaderDiscovery, UnsetPathWarnsAndLoadsNothingOnce) {
    ScopedEnv env("KOVRA_SCHEMA_PATH", std::nullopt);
    Logs logs;
    loader.preload();
    loader.preload();
    const std::string out = logs.take();
    const std::string warning = "KOVRA_SCHEMA_PATH environment variable not set";
    ASSERT_TRUE(contains(out, warning)) << out;
    // Searches only the text after the first warning, so a second copy anywhere later fails the
    // test.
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

// An empty variable differs from an unset one. It scans nothing and reports 0 files without the
// unset warning, even though the fixture's folder holds a.kovra.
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
    // The empty entry between a and b is skipped silently. A plain file and a missing path each
    // get their own warning, and only a and b supply schemas.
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

// Nested folders are walked. c.kovra.bak, the stemless .kovra and the upper-case D.KOVRA are all
// skipped.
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
    // A link to a missing file is ignored without a schema or an error.
    fs::create_symlink(dir.path() / "nowhere.kovra", dir.path() / "broken.kovra");
    loader.preload();
    // A link to a file counts, a link to a directory is not descended into.
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"by_link"}));
}

// The two entries are scanned in order, so the file in 'second' replaces the first x. The count of
// discovered files is given per uid, which is why two files report 1.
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
    // The registry's SchemaInfo also reflects the winning file, not only the loader's own copy.
    EXPECT_EQ(registry.getSchemaInfo("x")->path_pattern, "second");
}

// A file with no uid, or with a non-string uid such as 12, is no schema, yet its declarations are
// still registered and nothing is logged as an error.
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

// Files are named a_ to e_ so that they are read in order. Each failure is logged with its file,
// and only e_good loads.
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
    // A file holding just null is skipped without any log line.
    EXPECT_FALSE(contains(out, null_file)) << out;
    EXPECT_EQ(loader.availableSchema(), std::vector<std::string>{"good"});
}

// root_path is rewritten while the document is loaded. A relative path is joined to the schema
// file's folder and normalised, ${VAR} is expanded, and URIs and drive paths are kept as they are.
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
    // 'schemas' plus '../data' resolves to the fixture's folder plus /data, so the '..' is
    // removed.
    EXPECT_EQ(loader.loadInfo("up").root_path, dir.str() + "/data");
    EXPECT_EQ(loader.loadInfo("env").root_path, "/mnt/shows/show");
    EXPECT_EQ(loader.loadInfo("uri").root_path, "s3://bucket/x");
    // An empty root_path still becomes the schema folder with a trailing slash, not the empty
    // string.
    EXPECT_EQ(loader.loadInfo("empty").root_path, schemas + "/");
    EXPECT_EQ(loader.loadInfo("win").root_path, "C:/show");
    EXPECT_EQ(loader.loadInfo("none").root_path, "");
    EXPECT_EQ((*loader.getMergedDoc("rel"))["root_path"].asString(), schemas + "/data");
    EXPECT_FALSE(loader.getMergedDoc("none")->isMember("root_path"));
}

// A preload that throws is not counted as done. After the entry becomes a real folder, the next
// preload scans it and finds a.
TEST_F(SchemaLoaderDiscovery, ScanErrorLeavesPreloadAndItScansAgain) {
    // A link to itself cannot be tested ("too many levels of symbolic links"),
    // which is no "does not exist".
    const fs::path entry = dir.path() / "entry";
    fs::create_symlink(entry, entry);
    ScopedEnv env("KOVRA_SCHEMA_PATH", entry.string());
    // The self-link is named directly as a search-path entry, and there the filesystem error
    // leaves preload as an exception instead of a warning.
    EXPECT_THROW(loader.preload(), fs::filesystem_error);
    fs::remove(entry);
    write("entry/a.kovra", "{uid: 'a'}");
    loader.preload();
    EXPECT_EQ(loader.availableSchema(), std::vector<std::string>{"a"});
}

}  // namespace

// What cannot be read below a search-path directory is skipped with a warning
// and the rest still loads; mistakes in KOVRA_SCHEMA_PATH are warned about.
namespace {

// Logs at Info, the verbosity at which warnings first show.
struct InfoLogs : LogCapture {
    // The base capture is built first, so Info is set only while this capture is active.
    InfoLogs() { kovra::setVerbosity(kovra::Verbosity::Info); }
};

using SchemaScanSkipsWhatItCannotRead = LoaderTest;
using SearchPathMistakesAreWarned = LoaderTest;
using SchemaLoadWarningsShowFromInfo = LoaderTest;
using SearchPathEntryTooLongMendedFaults = LoaderTest;

}  // namespace

// These same loops appear below a search-path folder instead of as an entry, so each is warned
// about and skipped while a and b still load.
TEST_F(SchemaScanSkipsWhatItCannotRead, SymlinkLoopsAreSkippedWithAWarning) {
    write("a.kovra", "{uid: 'a'}");
    write("deep/er/b.kovra", "{uid: 'b'}");
    // Loops of one link and of two, one named as a schema file; a broken link
    // is no file and says nothing.
    const std::vector<fs::path> loops = {dir.path() / "deep" / "self.kovra", dir.path() / "ping",
                                         dir.path() / "deep" / "er" / "pong"};
    // loops[0] points to itself. ping and pong point at each other, so all three fail with too
    // many levels of symbolic links.
    fs::create_symlink(loops[0], loops[0]);
    fs::create_symlink(loops[2], loops[1]);
    fs::create_symlink(loops[1], loops[2]);
    fs::create_symlink(dir.path() / "nowhere.kovra", dir.path() / "broken.kovra");

    InfoLogs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"a", "b"}));
    for (const auto& loop : loops)
        EXPECT_TRUE(contains(out, "Cannot read " + loop.string() + " (Too many levels of symbolic links), skipped"))
            << out;
    EXPECT_FALSE(contains(out, "broken.kovra")) << out;
    EXPECT_TRUE(contains(out, "Discovered 2 schema files")) << out;
}

// A folder with no permissions is skipped whole, including its subfolder, and the scan goes on to
// z.
TEST_F(SchemaScanSkipsWhatItCannotRead, UnreadableFolderIsSkippedWithAWarning) {
    // Permissions do not bind root, so the folder would be read after all.
    if (::geteuid() == 0) GTEST_SKIP() << "runs as root: folder permissions cannot be tested";
    write("a.kovra", "{uid: 'a'}");
    write("private/hidden.kovra", "{uid: 'hidden'}");
    write("private/sub/deeper.kovra", "{uid: 'deeper'}");
    write("z/c.kovra", "{uid: 'c'}");
    const fs::path locked = dir.path() / "private";
    // Removing all permissions makes the directory listing fail with Permission denied.
    fs::permissions(locked, fs::perms::none);

    InfoLogs logs;
    loader.preload();
    const std::string out = logs.take();
    // Restored before any check, so the folder and its contents can be removed afterwards.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(contains(out, "Cannot read " + locked.string() + " (Permission denied), skipped")) << out;
}

// directory_iterator has no set order, so the expected winner is whichever folder it lists last,
// and the pattern 'one' or 'two' shows which file won.
TEST_F(SchemaScanSkipsWhatItCannotRead, TheWalkKeepsItsOrder) {
    // The last file of a uid wins: the walk still visits a folder's contents
    // as soon as it meets the folder, and files in listing order.
    write("one/x.kovra", "{uid: 'x', pattern: 'one'}");
    write("two/x.kovra", "{uid: 'x', pattern: 'two'}");
    loader.preload();
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(dir.path())) listed.push_back(entry.path().filename());
    EXPECT_EQ(loader.loadInfo("x").path_pattern, listed.back());
    EXPECT_EQ(loader.loadInfo("x").path, (dir.path() / listed.back() / "x.kovra").string());
}

// Each bad entry gets exactly one warning of its own kind. A file is not reported as missing, and
// a ':'-joined pair of folders is reported as missing with a hint about ';'.
TEST_F(SearchPathMistakesAreWarned, EachEntrySaysWhatIsWrong) {
    TempDir other;
    write("a.kovra", "{uid: 'a'}");
    const std::string file = write("plain.txt", "");
    const std::string missing = (dir.path() / "missing").string();
    const std::string colon_list = dir.str() + ":" + other.str();
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str() + ";" + file + ";" + missing + ";" + colon_list);

    InfoLogs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_EQ(loader.availableSchema(), std::vector<std::string>{"a"});
    struct Case {
        std::string line;
        bool present;
    };
    const std::vector<Case> cases = {
        {"Search path entry is not a directory: " + file + "\n", true},
        {"Search path directory does not exist: " + file, false},
        {"Search path directory does not exist: " + missing + "\n", true},
        {"Search path directory does not exist: " + colon_list +
             " (KOVRA_SCHEMA_PATH separates directories with ';', not ':')\n",
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(contains(out, c.line), c.present) << c.line << "\n" << out;
    // find and rfind agree only when the missing path ends a line once, so a second warning for it
    // would fail.
    EXPECT_EQ(out.find(missing + "\n"), out.rfind(missing + "\n")) << "one warning per entry\n" << out;
}

// The same four warnings are silent at Quiet and appear at Info. Either way b still loads, since
// an unknown segmenter only warns.
TEST_F(SchemaLoadWarningsShowFromInfo, SilentWhenQuiet) {
    const std::string syntax = write("a_syntax.kovra", "{uid: 'a',\n  pattern: }");
    write("b_typo.kovra", "{uid: 'b', segmenter: 'NoSuch'}");
    const fs::path loop = dir.path() / "loop";
    fs::create_symlink(loop, loop);
    const std::string missing = (dir.path() / "missing").string();
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str() + ";" + missing);
    const std::vector<std::string> lines = {
        "JSON5 parse error in " + syntax + ": 2:",
        "Cannot read " + loop.string(),
        "Search path directory does not exist: " + missing,
        "Schema 'b' names segmenter 'NoSuch', which is not registered",
    };
    // Each pass uses a new registry whose name includes the verbosity, so the second pass does not
    // reuse what the first loaded.
    for (const auto verbosity : {kovra::Verbosity::Quiet, kovra::Verbosity::Info}) {
        kovra::core::Registry registry("schema_load_warnings_" + std::to_string(static_cast<int>(verbosity)));
        kovra::core::FileSchemaLoader fresh(registry);
        ::testing::internal::CaptureStdout();
        kovra::setVerbosity(verbosity);
        fresh.preload();
        // Quiet is set again before stdout is read, so later tests start silent.
        kovra::setVerbosity(kovra::Verbosity::Quiet);
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (verbosity == kovra::Verbosity::Quiet) {
            EXPECT_EQ(out, "");
        } else {
            for (const auto& line : lines) EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
        }
        EXPECT_EQ(fresh.availableSchema(), std::vector<std::string>{"b"});
    }
}

// An entry whose name the system refuses as too long (one name past 255
// bytes, or the whole past 4096) made the scan, and every call, throw
// filesystem_error, so that no entry loaded. It is warned about as a missing
// entry, the other entries load, and an import by name looks past it.
TEST_F(SearchPathEntryTooLongMendedFaults, TheOtherEntriesLoad) {
    // Over-long search-path entries are warned about as missing and skipped. The entries between
    // and after them still load, and b's import of common is found in the last entry.
    TempDir other;
    write("a.kovra", "{uid: 'a'}");
    other.write("common.kovra", "{uid: 'common', templates: {t: {pattern: 'x'}}}");
    other.write("b.kovra", "{uid: 'b', import: ['common']}");
    // One path component of 300 characters, past the 255-byte limit on a single name.
    const std::string long_name = (dir.path() / std::string(300, 'n')).string();
    std::string long_whole = dir.str();
    while (long_whole.size() <= 5000) long_whole += "/" + std::string(100, 'w');
    ScopedEnv env("KOVRA_SCHEMA_PATH", long_name + ";" + dir.str() + ";" + long_whole + ";" + other.str());

    InfoLogs logs;
    ASSERT_NO_THROW(loader.preload());
    const std::string out = logs.take();
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"a", "b", "common"}));
    EXPECT_TRUE((*loader.getMergedDoc("b"))["templates"].isMember("t"));
    for (const auto& entry : {long_name, long_whole})
        EXPECT_TRUE(contains(out, "Search path directory does not exist: " + entry + " (File name too long)\n"))
            << out.substr(0, 2000);
    EXPECT_FALSE(contains(out, "Import not found")) << out.substr(0, 2000);
}

// An import whose own name is too long for the system is not found, the same
// by name and next to its file; the latter used to throw filesystem_error, so
// that the importing file was refused whole.
TEST_F(SearchPathEntryTooLongMendedFaults, AnImportNamedTooLongIsNotFound) {
    // A 300-character import name, looked up both by name and as ./ beside the importing file.
    // Both are logged as not found, and both importing schemas still load.
    const std::string long_import = std::string(300, 'i');
    write("by_name.kovra", "{uid: 'by_name', import: ['" + long_import + "']}");
    write("beside.kovra", "{uid: 'beside', import: ['./" + long_import + "']}");

    InfoLogs logs;
    ASSERT_NO_THROW(loader.preload());
    const std::string out = logs.take();
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"beside", "by_name"}));
    for (const auto& [name, file] : {std::pair<std::string, std::string>{long_import, "by_name.kovra"},
                                     {"./" + long_import, "beside.kovra"}})
        EXPECT_TRUE(contains(out, "Import not found: " + name + " (from " + (dir.path() / file).string() + ")\n"))
            << out.substr(0, 2000);
    EXPECT_FALSE(contains(out, "Error loading")) << out.substr(0, 2000);
}

// A schema file whose text is not UTF-8 used to be loaded with its bytes as
// they stood (a Latin-1 uid then broke every caller that reads texts as
// Unicode) or failed with a misleading parse error (UTF-16). Such a file is
// now refused with a warning naming the file and the offending offset, or the
// encoding its byte order mark names; the other schemas load as before.
namespace {

// The text of a UTF-16 or UTF-32 file: each ASCII character widened, the byte
// order mark first.
std::string widened(const std::string& mark, const std::string& ascii, int width, bool little_endian) {
    // For example, "a" with width 2 gives 'a','\0' in little-endian order and '\0','a' in
    // big-endian order. The mark is placed before the first unit.
    std::string out = mark;
    for (char c : ascii) {
        std::string unit(static_cast<std::size_t>(width), '\0');
        // The character goes in the lowest-addressed byte for little-endian and in the last byte
        // for big-endian. The other bytes stay zero.
        unit[little_endian ? 0 : unit.size() - 1] = c;
        out += unit;
    }
    return out;
}

// The uids that preload made available, and everything logged while it ran.
struct Loaded {
    std::vector<std::string> uids;
    std::string log;
};

// Loads a fresh folder holding good.kovra and the given files, logging at
// Info, where warnings first show.
Loaded loadFolder(const TempDir& files, const std::vector<std::pair<std::string, std::string>>& written) {
    // Both the variable and the fixed good.kovra are set up first, so every case compares against
    // the same known schema.
    ScopedEnv on_path("KOVRA_SCHEMA_PATH", files.str());
    files.write("good.kovra", "{uid: 'good', root_path: '/r', paths: {shot: {}}}");
    for (const auto& [name, text] : written) files.write(name, text);
    // The counter makes each registry name unique across calls, so no cached state is shared
    // between cases.
    static int counter = 0;
    kovra::core::Registry registry("schema_file_encoding_" + std::to_string(++counter));
    kovra::core::FileSchemaLoader loader(registry);
    LogCapture logs;
    kovra::setVerbosity(kovra::Verbosity::Info);
    loader.preload();
    Loaded loaded{loader.availableSchema(), logs.take()};
    return loaded;
}

// 5000 spaces move a fault past the first 4096 bytes, as the offsets below show.
const std::string kPad(5000, ' ');  // past the first piece the check reads

}  // namespace

// Each bad file is refused before parsing, with the offset of the first bad byte or the encoding
// named by its mark. good.kovra still loads alongside it.
TEST(NonUtf8SchemaFileIsRefused, WarnsWithTheOffsetOrTheEncoding) {
    struct Case {
        const char* what;
        std::string text;
        std::string reason;  // what the warning says after the file name
    };
    const std::string doc = "{uid: 'wide'}";
    // Offsets count from zero. In {uid: 'caf\xE9'} the byte follows ten characters, so its offset
    // is 10. In the padded case it comes after 13 + 5000 + "// d", giving 5017. A truncated end is
    // reported at the start of the unfinished character, so 12 + 4 gives 16.
    const std::vector<Case> cases = {
        {"Latin-1 uid", "{uid: 'caf\xE9'}", "not UTF-8 text, byte 0xE9 at offset 10"},
        {"Latin-1 in a comment past the first piece", "{uid: 'late'}" + kPad + "// d\xE9j\xE0\n",
         "not UTF-8 text, byte 0xE9 at offset " + std::to_string(13 + kPad.size() + 4)},
        {"stray continuation byte", "{uid: 'x\x80'}", "not UTF-8 text, byte 0x80 at offset 8"},
        {"byte never used", "{uid: 'x\xFF'}", "not UTF-8 text, byte 0xFF at offset 8"},
        {"lead byte F5", "{uid: 'x\xF5\x80\x80\x80'}", "not UTF-8 text, byte 0xF5 at offset 8"},
        {"overlong two bytes", "{uid: 'x\xC0\xAF'}", "not UTF-8 text, byte 0xC0 at offset 8"},
        {"overlong two bytes C1", "{uid: 'x\xC1\xBF'}", "not UTF-8 text, byte 0xC1 at offset 8"},
        {"overlong three bytes", "{uid: 'x\xE0\x80\xAF'}", "not UTF-8 text, byte 0xE0 at offset 8"},
        {"overlong four bytes", "{uid: 'x\xF0\x8F\xBF\xBF'}", "not UTF-8 text, byte 0xF0 at offset 8"},
        {"high surrogate", "{uid: 'x\xED\xA0\x80'}", "not UTF-8 text, byte 0xED at offset 8"},
        {"low surrogate", "{uid: 'x\xED\xBF\xBF'}", "not UTF-8 text, byte 0xED at offset 8"},
        {"above U+10FFFF", "{uid: 'x\xF4\x90\x80\x80'}", "not UTF-8 text, byte 0xF4 at offset 8"},
        {"second byte missing", "{uid: 'x\xC3z'}", "not UTF-8 text, byte 0xC3 at offset 8"},
        {"third byte missing", "{uid: 'x\xE2\x82z'}", "not UTF-8 text, byte 0xE2 at offset 8"},
        {"lead byte in place of a continuation", "{uid: 'x\xE2\xC3\xA9'}", "not UTF-8 text, byte 0xE2 at offset 8"},
        {"truncated at the end", "{uid: 'end'} // \xF0\x9F\x98",
         "not UTF-8 text, it ends inside a character at offset 16"},
        {"truncated at the end after a piece", "{uid: 'end'}" + kPad + "\xE2\x82",
         "not UTF-8 text, it ends inside a character at offset " + std::to_string(12 + kPad.size())},
        {"UTF-16LE", widened("\xFF\xFE", doc, 2, true), "it is UTF-16LE text (by its byte order mark), not UTF-8"},
        {"UTF-16BE", widened("\xFE\xFF", doc, 2, false), "it is UTF-16BE text (by its byte order mark), not UTF-8"},
        {"UTF-32LE", widened(std::string("\xFF\xFE\0\0", 4), doc, 4, true),
         "it is UTF-32LE text (by its byte order mark), not UTF-8"},
        {"UTF-32BE", widened(std::string("\0\0\xFE\xFF", 4), doc, 4, false),
         "it is UTF-32BE text (by its byte order mark), not UTF-8"},
    };
    // Each case gets a fresh folder and a fresh registry from loadFolder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir files;
        const Loaded loaded = loadFolder(files, {{"bad.kovra", c.text}});
        // The expected line is built from the exact file path, so the warning must name the real
        // path.
        const std::string line = "Refused schema file " + (files.path() / "bad.kovra").string() + ": " + c.reason;
        EXPECT_TRUE(contains(loaded.log, line + "\n")) << line << "\n" << loaded.log;
        EXPECT_EQ(loaded.uids, std::vector<std::string>{"good"});
        // Refused before it is read, so no parse error follows.
        EXPECT_FALSE(contains(loaded.log, "JSON5 parse error")) << loaded.log;
    }
}

// Valid UTF-8 must pass the check, including the range edges in the comment, a leading UTF-8 mark
// and a NUL byte inside a comment.
TEST(NonUtf8SchemaFileIsRefused, WellFormedTextStillLoads) {
    // For "split", 14 characters and 4078 spaces put "//" at offsets 4092 and 4093, so the
    // four-byte character takes 4094 to 4097 and crosses offset 4096. The "nul" text is built with
    // length 17 so that its embedded NUL byte is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"caf\xC3\xA9", "{uid: 'caf\xC3\xA9'}"},
        // U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000, U+10FFFF.
        {"edges", "{uid: 'edges'} // \xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                  "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\n"},
        // A UTF-8 byte order mark is skipped as before.
        {"marked", "\xEF\xBB\xBF{uid: 'marked'}"},
        // A character split across two pieces of the check.
        {"split", "{uid: 'split'}" + std::string(4096 - 14 - 4, ' ') + "//\xF0\x9F\x98\x80\n"},
        {"nul", std::string("{uid: 'nul'} //\0\n", 17)},
    };
    for (const auto& [uid, text] : cases) {
        SCOPED_TRACE(uid);
        TempDir files;
        const Loaded loaded = loadFolder(files, {{"ok.kovra", text}});
        std::vector<std::string> expected = {uid, "good"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(loaded.uids, expected);
        EXPECT_FALSE(contains(loaded.log, "Refused")) << loaded.log;
    }
}

// The imported file is refused on its own, and user still loads even though its import could not
// be read.
TEST(NonUtf8SchemaFileIsRefused, AnImportedFileIsRefusedToo) {
    TempDir files;
    const Loaded loaded = loadFolder(
        files, {{"lib/latin.kovra", "{templates: {t: {pattern: '\xE9'}}}"},
                {"user.kovra", "{uid: 'user', import: ['./lib/latin'], paths: {a: {}}}"}});
    EXPECT_EQ(loaded.uids, (std::vector<std::string>{"good", "user"}));
    EXPECT_TRUE(contains(loaded.log, "Refused schema file ")) << loaded.log;
    // The byte follows the 27 characters of "{templates: {t: {pattern: '", so it is reported at
    // offset 27.
    EXPECT_TRUE(contains(loaded.log, "latin.kovra: not UTF-8 text, byte 0xE9 at offset 27")) << loaded.log;
}
