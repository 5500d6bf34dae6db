// A folder read from a URI is percent-decoded, so it may begin with '?'
// ("%3Fx"). Joining used to take every segment that begins with '?' as the
// query, so such a folder moved into the query (or vanished when a later
// query replaced it). Only a last segment can be the query now.

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/segmenters/uri_segmenter.h>

namespace {

using Parts = std::vector<std::string>;
using kovra::segmenters::URISegmenter;

std::string percent(unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string{'%', kHex[byte >> 4], kHex[byte & 0xF]};
}

TEST(URISegmenterQueryPlaceMendedFaults, SplitThenJoinGivesTheUriBack) {
    struct Case {
        const char* path;
        Parts parts;
        const char* joined;
    };
    const Case cases[] = {
        {"media://h/%3Fx?y=1", {"h", "?x", "?y=1"}, "media://h/%3Fx?y=1"},
        {"media://h/%3Fq/a", {"h", "?q", "a"}, "media://h/%3Fq/a"},
        {"media://h/%3F%3F?%3F", {"h", "??", "?%3F"}, "media://h/%3F%3F?%3F"},
        // A folder with a line break cannot be the query: the split reads none that holds one.
        {"media://h/%3Fa%0Ab", {"h", "?a\nb"}, "media://h/%3Fa%0Ab"},
        {"media://h/%3Fa%0D", {"h", "?a\r"}, "media://h/%3Fa%0D"},
        // In the authority's place a '?' is encoded.
        {"media://%3Fx/y", {"?x", "y"}, "media://%3Fx/y"},
        {"media://%3Fx", {"?x"}, "media://%3Fx"},
        // A decoded last folder and a query split alike; joined, it is the query.
        {"media://h/%3Fx", {"h", "?x"}, "media://h?x"},
        {"media://h?x", {"h", "?x"}, "media://h?x"},
    };
    const URISegmenter uri;
    for (const auto& c : cases) {
        const Parts parts = uri.splitPath("media://", c.path);
        EXPECT_EQ(parts, c.parts) << c.path;
        const std::string joined = uri.joinSegments("media://", parts);
        EXPECT_EQ(joined, c.joined) << c.path;
        EXPECT_EQ(uri.splitPath("media://", joined), c.parts) << c.path;
    }
}

// Callers (the resolver, Python code) join lists that already came back
// whole: those keep their answers.
TEST(URISegmenterQueryPlaceMendedFaults, JoinsThatCameBackKeepTheirAnswers) {
    struct Case {
        const char* root;
        Parts segments;
        const char* joined;
    };
    const Case cases[] = {
        {"proj://host/base/", {"a", "b", "?x=1"}, "proj://host/base/a/b?x=1"},
        {"proj://host", {"?q"}, "proj://host?q"},
        {"proj://host", {"?"}, "proj://host?"},
        {"proj://h", {"?a=b c&d"}, "proj://h?a=b c&d"},
        {"proj://h", {"a", "?next=/home\\x"}, "proj://h/a?next=/home\\x"},
        {"file:///", {"?q=1"}, "file:///?q=1"},
        {"s3://b/p?z=1", {"?q"}, "s3://b/p?q"},
        {"proj://h", {"a", "?q", ""}, "proj://h/a?q"},
        {"proj://h", {"what?", "100%"}, "proj://h/what%3F/100%25"},
    };
    const URISegmenter uri;
    for (const auto& c : cases) {
        EXPECT_EQ(uri.joinSegments(c.root, c.segments), c.joined) << c.joined;
        EXPECT_EQ(uri.splitPath(c.root, c.joined), c.segments.back().empty()
                                                       ? Parts(c.segments.begin(), c.segments.end() - 1)
                                                       : c.segments)
            << c.joined;
    }
}

TEST(URISegmenterQueryPlaceMendedFaults, JoinFoldersNeverEndsOnAQuery) {
    const URISegmenter uri;
    EXPECT_EQ(uri.joinFolders("media://h", {"?x"}), "media://h/%3Fx");
    EXPECT_EQ(uri.joinFolders("media://h", {"?x", "?y"}), "media://h/%3Fx/%3Fy");
    EXPECT_EQ(uri.joinFolders("media://", {"?x"}), "media://%3Fx");
    EXPECT_EQ(uri.joinFolders("file:///", {"?x"}), "file:///%3Fx");
    EXPECT_EQ(uri.joinFolders("file:///", {}), "file:///");
    // Without a '?' in front it joins as joinSegments does.
    for (const Parts& segments : {Parts{"a", "b c"}, Parts{"x?y", "#1"}, Parts{"", "a"}})
        EXPECT_EQ(uri.joinFolders("proj://h/base", segments), uri.joinSegments("proj://h/base", segments));
}

TEST(URISegmenterQueryPlaceMendedFaults, JoinsAsQueryTellsWhereTheSegmentGoes) {
    struct Case {
        const char* root;
        const char* segment;
        bool query;
    };
    const Case cases[] = {
        {"media://h", "?x", true},       {"media://h/a/", "?", true},    {"file:///", "?x", true},
        {"media://", "?x", false},       {"", "?x", false},              {"media://h", "x?", false},
        {"media://h", "?a\nb", false},   {"media://h", "?a\rb", false},  {"media://h", "", false},
    };
    const URISegmenter uri;
    for (const auto& c : cases) {
        EXPECT_EQ(uri.joinsAsQuery(c.root, c.segment), c.query) << c.root << " + " << c.segment;
        // It says what joinSegments does.
        const std::string joined = uri.joinSegments(c.root, {c.segment});
        const std::string joined_as_folder = uri.joinFolders(c.root, {c.segment});
        if (!std::string(c.segment).empty()) {
            EXPECT_EQ(joined != joined_as_folder, c.query) << joined;
        }
    }
}

// Every byte, in a folder that begins with '?' and in the query after it.
TEST(URISegmenterQueryPlaceMendedFaults, EveryByteComesBack) {
    const URISegmenter uri;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        for (const Parts& parts : {Parts{"h", "?" + text, "?" + text}, Parts{"h", text + "?", "?" + text + "x"},
                                   Parts{"?" + text, "?"}, Parts{"h", "?" + text}}) {
            const std::string joined = uri.joinSegments("media://", parts);
            EXPECT_EQ(uri.splitPath("media://", joined), parts) << percent(byte) << ": " << joined;
        }
        EXPECT_EQ(uri.joinFolders("media://h", {"?" + text}), "media://h/%3F" +
                  (std::isalnum(byte) || std::string("-._~!$&'()*+,;=:@").find(text) != std::string::npos
                       ? text
                       : percent(static_cast<unsigned char>(byte))))
            << percent(byte);
    }
}

}  // namespace
