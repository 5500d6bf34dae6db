// A schema file whose text is not UTF-8 used to be loaded with its bytes as
// they stood (a Latin-1 uid then broke every caller that reads texts as
// Unicode) or failed with a misleading parse error (UTF-16). Such a file is
// now refused with a warning naming the file and the offending offset, or the
// encoding its byte order mark names; the other schemas load as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <kovra/core/logging.h>
#include <kovra/core/registry.h>
#include <kovra/loader/file_schema_loader.h>

#include "log_capture.h"
#include "schema_loader_test_support.h"

namespace {

using loader_test::contains;
using loader_test::ScopedEnv;
using loader_test::TempDir;

// The text of a UTF-16 or UTF-32 file: each ASCII character widened, the byte
// order mark first.
std::string widened(const std::string& mark, const std::string& ascii, int width, bool little_endian) {
    std::string out = mark;
    for (char c : ascii) {
        std::string unit(static_cast<std::size_t>(width), '\0');
        unit[little_endian ? 0 : unit.size() - 1] = c;
        out += unit;
    }
    return out;
}

struct Loaded {
    std::vector<std::string> uids;
    std::string log;
};

// Loads a fresh folder holding good.kovra and the given files, logging at
// Info, where warnings first show.
Loaded loadFolder(const TempDir& files, const std::vector<std::pair<std::string, std::string>>& written) {
    ScopedEnv on_path("KOVRA_SCHEMA_PATH", files.str());
    files.write("good.kovra", "{uid: 'good', root_path: '/r', paths: {shot: {}}}");
    for (const auto& [name, text] : written) files.write(name, text);
    static int counter = 0;
    kovra::core::Registry registry("schema_file_encoding_" + std::to_string(++counter));
    kovra::core::FileSchemaLoader loader(registry);
    LogCapture logs;
    kovra::setVerbosity(kovra::Verbosity::Info);
    loader.preload();
    Loaded loaded{loader.availableSchema(), logs.take()};
    return loaded;
}

const std::string kPad(5000, ' ');  // past the first piece the check reads

}  // namespace

TEST(NonUtf8SchemaFileIsRefused, WarnsWithTheOffsetOrTheEncoding) {
    struct Case {
        const char* what;
        std::string text;
        std::string reason;  // what the warning says after the file name
    };
    const std::string doc = "{uid: 'wide'}";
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir files;
        const Loaded loaded = loadFolder(files, {{"bad.kovra", c.text}});
        const std::string line = "Refused schema file " + (files.path() / "bad.kovra").string() + ": " + c.reason;
        EXPECT_TRUE(contains(loaded.log, line + "\n")) << line << "\n" << loaded.log;
        EXPECT_EQ(loaded.uids, std::vector<std::string>{"good"});
        // Refused before it is read, so no parse error follows.
        EXPECT_FALSE(contains(loaded.log, "JSON5 parse error")) << loaded.log;
    }
}

TEST(NonUtf8SchemaFileIsRefused, WellFormedTextStillLoads) {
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

TEST(NonUtf8SchemaFileIsRefused, AnImportedFileIsRefusedToo) {
    TempDir files;
    const Loaded loaded = loadFolder(
        files, {{"lib/latin.kovra", "{templates: {t: {pattern: '\xE9'}}}"},
                {"user.kovra", "{uid: 'user', import: ['./lib/latin'], paths: {a: {}}}"}});
    EXPECT_EQ(loaded.uids, (std::vector<std::string>{"good", "user"}));
    EXPECT_TRUE(contains(loaded.log, "Refused schema file ")) << loaded.log;
    EXPECT_TRUE(contains(loaded.log, "latin.kovra: not UTF-8 text, byte 0xE9 at offset 27")) << loaded.log;
}
