// What cannot be read below a search-path directory is skipped with a warning
// and the rest still loads; mistakes in KOVRA_SCHEMA_PATH are warned about.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <kovra/core/logging.h>
#include <kovra/loader/file_schema_loader.h>

#include "log_capture.h"
#include "schema_loader_test_support.h"

namespace {

namespace fs = std::filesystem;
using loader_test::contains;
using loader_test::LoaderTest;
using loader_test::ScopedEnv;
using loader_test::TempDir;

// Logs at Info, the verbosity at which warnings first show.
struct InfoLogs : LogCapture {
    InfoLogs() { kovra::setVerbosity(kovra::Verbosity::Info); }
};

using SchemaScanSkipsWhatItCannotRead = LoaderTest;
using SearchPathMistakesAreWarned = LoaderTest;

}  // namespace

TEST_F(SchemaScanSkipsWhatItCannotRead, SymlinkLoopsAreSkippedWithAWarning) {
    write("a.kovra", "{uid: 'a'}");
    write("deep/er/b.kovra", "{uid: 'b'}");
    // Loops of one link and of two, one named as a schema file; a broken link
    // is no file and says nothing.
    const std::vector<fs::path> loops = {dir.path() / "deep" / "self.kovra", dir.path() / "ping",
                                         dir.path() / "deep" / "er" / "pong"};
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

TEST_F(SchemaScanSkipsWhatItCannotRead, UnreadableFolderIsSkippedWithAWarning) {
    // Permissions do not bind root, so the folder would be read after all.
    if (::geteuid() == 0) GTEST_SKIP() << "runs as root: folder permissions cannot be tested";
    write("a.kovra", "{uid: 'a'}");
    write("private/hidden.kovra", "{uid: 'hidden'}");
    write("private/sub/deeper.kovra", "{uid: 'deeper'}");
    write("z/c.kovra", "{uid: 'c'}");
    const fs::path locked = dir.path() / "private";
    fs::permissions(locked, fs::perms::none);

    InfoLogs logs;
    loader.preload();
    const std::string out = logs.take();
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(contains(out, "Cannot read " + locked.string() + " (Permission denied), skipped")) << out;
}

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
    EXPECT_EQ(out.find(missing + "\n"), out.rfind(missing + "\n")) << "one warning per entry\n" << out;
}

namespace {
using SchemaLoadWarningsShowFromInfo = LoaderTest;
}  // namespace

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
    for (const auto verbosity : {kovra::Verbosity::Quiet, kovra::Verbosity::Info}) {
        kovra::core::Registry registry("schema_load_warnings_" + std::to_string(static_cast<int>(verbosity)));
        kovra::core::FileSchemaLoader fresh(registry);
        ::testing::internal::CaptureStdout();
        kovra::setVerbosity(verbosity);
        fresh.preload();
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

namespace {
using SearchPathEntryTooLongMendedFaults = LoaderTest;
}  // namespace

// An entry whose name the system refuses as too long (one name past 255
// bytes, or the whole past 4096) made the scan, and every call, throw
// filesystem_error, so that no entry loaded. It is warned about as a missing
// entry, the other entries load, and an import by name looks past it.
TEST_F(SearchPathEntryTooLongMendedFaults, TheOtherEntriesLoad) {
    TempDir other;
    write("a.kovra", "{uid: 'a'}");
    other.write("common.kovra", "{uid: 'common', templates: {t: {pattern: 'x'}}}");
    other.write("b.kovra", "{uid: 'b', import: ['common']}");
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
