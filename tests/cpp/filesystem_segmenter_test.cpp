/*
 * Tests FilesystemSegmenter's path handling. It covers the pattern the segmenter reports,
 * splitting a path into components below a root, joining components back onto a root, and deciding
 * whether a root covers a path. The standalone splitFilesystemPath and the PreparedRoot test are
 * checked against the segmenter's own answers rather than against fixed values. Most tests loop
 * over a table of cases and put the root and path in each failure message.
 */
#include <gtest/gtest.h>

#include <kovra/segmenters/filesystem_segmenter.h>

#include "../../segmenters/filesystem_split.h"

using kovra::segmenters::FilesystemSegmenter;
using Strings = std::vector<std::string>;

TEST(FilesystemSegmenter, PathPattern) {
    const FilesystemSegmenter segmenter;
    // In the C++ literal, "\\\\" is two backslashes in the string, which the regex reads as one
    // literal backslash.
    EXPECT_EQ(segmenter.pathPattern(), "(?:[A-Za-z]:[/\\\\]|/).*");
    // The length check pins the escaping, which the printed text hides. (?: is 3 characters,
    // [A-Za-z] makes 11, the colon 12, [/\\] 17, | 18, / 19, ) 20, and .* brings the total to 22.
    EXPECT_EQ(segmenter.pathPattern().size(), 22u);
}

// The cases show several rules. A root of "/" or "" yields every component, and a path outside the
// root is split whole, drive "D:" included. A backslash separates components just as '/' does. A
// doubled separator inside the path leaves an empty part, as in a//b, while a trailing separator
// adds nothing.
TEST(FilesystemSegmenter, SplitPath) {
    const FilesystemSegmenter segmenter;
    const struct {
        const char* root;
        const char* path;
        Strings expected;
    } cases[] = {
        {"C:\\Projects\\", "C:\\Projects\\show\\seq010\\shot", {"show", "seq010", "shot"}},
        {"/mnt/proj", "/mnt/proj/a/b", {"a", "b"}},
        {"/", "/mnt/proj/a", {"mnt", "proj", "a"}},
        {"", "/mnt/proj/a", {"mnt", "proj", "a"}},
        {"C:/root", "C:/root/a//b/", {"a", "", "b"}},
        {"C:/root", "C:/root", {}},
        {"/mnt/proj/", "/mnt/proj//a", {"a"}},
        {"C:/root", "D:/other/x", {"D:", "other", "x"}},
        {"/mnt/proj", "/mnt/proj/sh\\010", {"sh", "010"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(segmenter.splitPath(c.root, c.path), c.expected) << c.root << " | " << c.path;
}

// The cut into a reused list gives splitPath's parts, whatever the list
// held before, with matchesRoot's answer, and claims that the join gives the
// path back only where it does.
TEST(FilesystemSegmenter, SplitIntoAReusedListAndJoinBack) {
    // parts starts either empty or holding a longer list of other texts. A split that appended to
    // the list or left old entries behind would therefore fail the first check on the second pass.
    const FilesystemSegmenter segmenter;
    const struct {
        const char* root;
        const char* path;
        bool joins_back;
    } cases[] = {
        {"/mnt/proj", "/mnt/proj/a/b", true},
        {"/mnt/proj", "/mnt/proj", true},
        {"/mnt/proj/", "/mnt/proj/a", true},
        {"", "/mnt/proj/a", true},
        {"/", "/mnt/a", true},
        {"/mnt/pr*", "/mnt/pr*/a", true},
        {"/", "/", false},
        {"", "", false},
        {"/", "", false},
        {"/mnt/proj", "/mnt/proj/", false},
        {"/mnt/proj", "/mnt/proj//a", false},
        {"/mnt/proj", "/mnt/proj/a//b", false},
        {"/mnt/proj", "/mnt/proj/a/b/", false},
        {"/mnt/proj", "/mnt/proj/a\\b", false},
        {"/mnt/proj", "/MNT/proj/a", false},
        {"/mnt/pr*", "/mnt/project/a", false},
        {"/mnt/proj", "/elsewhere/a", false},
        {"", "mnt/a", false},
        {"C:/root", "C:/root/a", false},
        {"C:\\root", "C:\\root\\a", false},
        {"/mnt\\proj", "/mnt\\proj/a", false},
    };
    // Every case runs twice, once with each starting list.
    for (const Strings& before : {Strings{}, Strings{"x", "a text longer than a short one", "y", "z", "w"}}) {
        for (const auto& c : cases) {
            Strings parts = before;
            const auto cut = kovra::segmenters::splitFilesystemPath(c.root, c.path, parts);
            EXPECT_EQ(parts, segmenter.splitPath(c.root, c.path)) << c.root << " | " << c.path;
            EXPECT_EQ(cut.under_root, segmenter.matchesRoot(c.root, c.path)) << c.root << " | " << c.path;
            EXPECT_EQ(cut.joins_back, c.joins_back) << c.root << " | " << c.path;
            // The join is compared only for rows that claim it. The false rows cover trailing or
            // doubled separators, backslashes, different letter case, drive roots, relative paths
            // and paths outside the root.
            if (cut.joins_back) {
                EXPECT_EQ(segmenter.joinSegments(c.root, parts), c.path) << c.root;
            }
        }
    }
}

// Drive-letter roots and roots starting with two backslashes join with '\\' and turn '/' inside
// segments into '\\'. An empty root produces an absolute Unix path. Empty segments are skipped,
// and repeated trailing separators on the root collapse to one. "1:/x" is not a drive, since a
// digit is not a letter, so it keeps '/'.
TEST(FilesystemSegmenter, JoinSegments) {
    const FilesystemSegmenter segmenter;
    const struct {
        const char* root;
        Strings segments;
        const char* expected;
    } cases[] = {
        {"C:/Projects/", {"show", "seq010", "shot"}, "C:\\Projects\\show\\seq010\\shot"},
        {"C:\\root", {"a/b", "c\\d"}, "C:\\root\\a\\b\\c\\d"},
        {"C:/root", {}, "C:\\root"},
        {"\\\\server\\share", {"a"}, "\\\\server\\share\\a"},
        {"", {"a", "b"}, "/a/b"},
        {"", {}, ""},
        {"/", {"a", "", "b"}, "/a/b"},
        {"/mnt/proj//", {"sh010"}, "/mnt/proj/sh010"},
        {"1:/x", {"a"}, "1:/x/a"},
    };
    // The buffer starts longer than any result, so joinSegmentInto must replace its contents
    // rather than append or leave a tail behind.
    std::string reused = "left over from an earlier, longer join";
    for (const auto& c : cases) {
        EXPECT_EQ(segmenter.joinSegments(c.root, c.segments), c.expected) << c.root;
        // The one-segment form the walk uses writes the same text into a reused buffer.
        for (const auto& segment : c.segments) {
            // Each call joins one segment onto the bare root; calls do not build on one another.
            segmenter.joinSegmentInto(c.root, segment, reused);
            EXPECT_EQ(reused, segmenter.joinSegments(c.root, {segment})) << c.root << " + " << segment;
        }
    }
}

// An empty root covers anything, relative paths included, and "\\" covers "/x" because both
// separators count as the same. Drive letters and names compare without regard to case, and a root
// longer than the path fails. A wildcard root also covers the literal "*" text. "/mnt/p?oj"
// rejects "/mnt/p?ojx/a" because that component is longer than the root's.
TEST(FilesystemSegmenter, MatchesRoot) {
    const FilesystemSegmenter segmenter;
    const struct {
        const char* root;
        const char* path;
        bool expected;
    } cases[] = {
        {"", "/any/path", true},
        {"", "relative", true},
        {"/", "/x", true},
        {"\\", "/x", true},
        {"C:/Projects", "c:\\projects\\x", true},
        {"C:/proj/x", "C:/proj", false},
        {"C:/proj", "C:/proj", true},
        {"/mnt/proj/", "/mnt/proj/a", true},
        {"/mnt/proj", "/mnt/other/a", false},
        {"/mnt/proj", "/mnt/projx", false},
        {"/mnt/proj", "/mnt/proj\\a", true},
        {"/mnt/*", "/mnt/*/a", true},
        {"/mnt/p?oj", "/mnt/p?oj", true},
        {"/mnt/p?oj", "/mnt/p?ojx/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(segmenter.matchesRoot(c.root, c.path), c.expected) << c.root << " | " << c.path;
}

// The prepared root test answers as matchesRoot does, for every root and path
// of these lists taken together.
TEST(FilesystemSegmenter, PreparedRootsAnswerAsMatchesRoot) {
    const FilesystemSegmenter segmenter;
    const char* const roots[] = {"",         "/",          "\\",        "/mnt/proj", "/mnt/proj/", "/MNT/Proj",
                                 "C:/proj",  "c:\\PROJ\\", "/mnt/pro",  "/mnt/*",    "/mnt/p?oj",  "/bench/s5",
                                 "/bench/s57", "//"};
    const char* const paths[] = {"",          "/",          "/mnt",           "/mnt/proj",   "/mnt/proj/a",
                                 "/MNT/PROJ/a", "\\mnt\\proj\\a", "/mnt/project/a", "/mnt/pro",   "C:/proj/x",
                                 "c:\\proj",   "/bench/s5/apollo", "/bench/s57/x",  "/bench/s5",  "relative",
                                 "/mnt//proj/a", "/mnt/*/a",  "/mnt/p?oj",  "/mnt/proj\\"};
    // Each of the 14 roots is prepared once and then asked about each of the 19 paths, so 266
    // pairs are compared. Pairs such as "/bench/s5" against "/bench/s57/x" probe the component
    // boundary.
    for (const char* root : roots) {
        const FilesystemSegmenter::PreparedRoot prepared(root);
        for (const char* path : paths)
            EXPECT_EQ(prepared.covers(path), segmenter.matchesRoot(root, path)) << root << " | " << path;
    }
}

// Roots keep their own separator style when joined: Unix roots join with '/'
// and the bare "/" root is the top of the tree, not the empty text.
TEST(FilesystemSegmenterMendedFaults, JoinKeepsTheRootsSeparatorStyle) {
    // Unix roots keep '/' and leave a backslash inside a segment as plain text, unlike the drive
    // roots in JoinSegments. "//" collapses to "/", and the bare drive "C:" still joins with '\\'.
    const FilesystemSegmenter segmenter;
    const struct {
        const char* root;
        Strings segments;
        const char* expected;
    } cases[] = {
        {"/mnt/proj", {"a", "b"}, "/mnt/proj/a/b"},
        {"/mnt/proj/", {"seq010", "sh0010"}, "/mnt/proj/seq010/sh0010"},
        {"/", {}, "/"},
        {"//", {}, "/"},
        {"/", {"a"}, "/a"},
        {"/mnt/proj", {"a\\b"}, "/mnt/proj/a\\b"},
        {"C:", {"a"}, "C:\\a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(segmenter.joinSegments(c.root, c.segments), c.expected) << c.root;
}

// The root ends at a component boundary of the path, in both the root test and the split.
TEST(FilesystemSegmenterMendedFaults, RootRespectsComponentBoundaries) {
    const FilesystemSegmenter segmenter;
    // "/mnt/proj" is a text prefix of "/mnt/project" but not a component prefix. The split
    // therefore treats the path as outside the root and returns all of its components.
    EXPECT_FALSE(segmenter.matchesRoot("/mnt/proj", "/mnt/project/a"));
    EXPECT_FALSE(segmenter.matchesRoot("C:/proj", "C:/project/x"));
    EXPECT_EQ(segmenter.splitPath("/mnt/proj", "/mnt/project/a"), (Strings{"mnt", "project", "a"}));
    EXPECT_TRUE(segmenter.matchesRoot("/mnt/proj", "/mnt/proj/a"));
    EXPECT_TRUE(segmenter.matchesRoot("/mnt/proj", "/mnt/proj"));
}

// A path that matchesRoot accepts never carries the root's own folders.
TEST(FilesystemSegmenterMendedFaults, SplitStripsTheRootIgnoringCase) {
    // Each root differs in letter case from its path, yet the split still removes the root's
    // components.
    const FilesystemSegmenter segmenter;
    const struct {
        const char* root;
        const char* path;
        Strings expected;
    } cases[] = {
        {"c:/projects", "C:/Projects/show", {"show"}},
        {"/MNT/Proj", "/mnt/proj/a", {"a"}},
        {"C:\\Projects", "c:/projects/a/b", {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(segmenter.matchesRoot(c.root, c.path)) << c.root << " | " << c.path;
        EXPECT_EQ(segmenter.splitPath(c.root, c.path), c.expected) << c.root << " | " << c.path;
    }
}

// Wildcard roots match one path component per root component.
TEST(FilesystemSegmenterMendedFaults, WildcardRootsMatchComponentByComponent) {
    const FilesystemSegmenter segmenter;
    const struct {
        const char* root;
        const char* path;
        bool matches;
        Strings split;  // when it matches
    } cases[] = {
        {"/mnt/*/shots", "/mnt/showA/shots/x", true, {"x"}},
        {"/mnt/*/shots", "/mnt/A/shots/x", true, {"x"}},
        {"/mnt/*/shots", "/mnt/showA/assets/x", false, {}},
        {"/mnt/*", "/mnt", false, {}},
        {"/mnt/*", "/mnt/showA", true, {}},
        {"C:/p*", "C:/proj/a", true, {"a"}},
        {"C:/proj*", "c:/PROJECTS/x", true, {"x"}},
        {"C:/pro?", "C:/pr", false, {}},
        {"C:/pro?", "C:/prod/a/b", true, {"a", "b"}},
        {"/mnt/sh?" "?/*", "/mnt/show/seq010/sh0010", true, {"sh0010"}},
        // Texts that differ before the root's wildcard, and paths shorter than it.
        {"/mnt/x*/shots", "/mnt/showA/shots/x", false, {}},
        {"/srv/*", "/mnt/a", false, {}},
        {"/MNT/Sh*", "/mnt/show/a", true, {"a"}},
        {"/mnt/*", "/mn", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segmenter.matchesRoot(c.root, c.path), c.matches) << c.root << " | " << c.path;
        if (c.matches) {
            // The split is compared only for matching rows, since the split column is empty for
            // the rest.
            EXPECT_EQ(segmenter.splitPath(c.root, c.path), c.split) << c.root << " | " << c.path;
        }
    }
}

TEST(FilesystemSegmenter, LongPathsAreHandled) {
    const FilesystemSegmenter segmenter;
    std::string path = "/mnt/proj";
    // Each "/component" adds 10 characters, so the path ends up 9 + 1,000,000 characters long.
    for (int i = 0; i < 100000; ++i) path += "/component";
    // The wildcard takes "proj", so the wildcard root covers the path as well.
    EXPECT_TRUE(segmenter.matchesRoot("/mnt/*", path));
    EXPECT_EQ(segmenter.splitPath("/mnt/proj", path).size(), 100000u);
    // Splitting and then joining must return the exact path, which shows that nothing is lost at
    // this size.
    EXPECT_EQ(segmenter.joinSegments("/mnt/proj", segmenter.splitPath("/mnt/proj", path)), path);
}
