#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/core/string_utils.h>
#include <kovra/segmenters/uri_segmenter.h>

namespace {

using Parts = std::vector<std::string>;
using kovra::segmenters::URISegmenter;

// Each doubled backslash in the source is one character of the pattern, so the literal the regex
// sees counts 35 characters, for example the two-character "\?" before ".*".
TEST(URISegmenter, PathPatternIsTheWholeUriPattern) {
    const std::string pattern = URISegmenter().pathPattern();
    EXPECT_EQ(pattern, "([a-zA-Z0-9\\-_+]+)://([^?]+)(\\?.*)?");
    EXPECT_EQ(pattern.size(), 35u);
}

TEST(URISegmenter, SplitPathOutsideAnyRoot) {
    struct Case {
        const char* path;
        Parts parts;
    };
    const Case cases[] = {
        {"proj://host/a//b?x=1", {"host", "a", "b", "?x=1"}},
        {"proj://host/", {"host"}},
        {"proj://host?", {"host", "?"}},
        {"s3://bucket/key", {"bucket", "key"}},
        {"file:///C:/x", {"C:", "x"}},
        {"proj://host/a b/c", {"host", "a b", "c"}},
        {"not a uri", {}},
        {"proj://", {}},
        {"my.app://x", {}},
        {"", {}},
        {"proj://h/a?q=1?r=2", {"h", "a", "?q=1?r=2"}},
    };
    // An empty root and a root of another scheme both leave every component in place, so both
    // calls must give the same parts.
    const URISegmenter uri;
    for (const auto& c : cases) {
        EXPECT_EQ(uri.splitPath("", c.path), c.parts) << c.path;
        EXPECT_EQ(uri.splitPath("other://elsewhere/x", c.path), c.parts) << c.path;
    }
}

TEST(URISegmenter, JoinSegments) {
    struct Case {
        const char* root;
        Parts segments;
        const char* joined;
    };
    const Case cases[] = {
        {"proj://host/base/", {"a", "b", "?x=1"}, "proj://host/base/a/b?x=1"},
        {"", {"host", "a"}, "file://host/a"},
        // Only the last segment can be the query: an earlier one is a folder.
        {"proj://host", {"?q=1", "?q=2"}, "proj://host/%3Fq=1?q=2"},
        {"proj://host", {"?q", "a"}, "proj://host/%3Fq/a"},
        {"s3://b/p?z=1", {"a"}, "s3://b/p/a"},
        {"PROJ://Host", {}, "PROJ://Host"},
        {"asset://", {"a"}, "asset://a"},
        {"x", {"a", "", "b"}, "file://a/b"},
        {"see proj://host/p", {"a"}, "proj://host/p/a"},
    };
    const URISegmenter uri;
    for (const auto& c : cases) EXPECT_EQ(uri.joinSegments(c.root, c.segments), c.joined) << c.root;
}

TEST(URISegmenter, MatchesRootComparesSchemesOnly) {
    struct Case {
        const char* root;
        const char* path;
        bool matches;
    };
    // Schemes are compared without case and hosts are ignored. "proj:/a" lacks the "//", and
    // "my.app" matches "app" because the scheme is the run of allowed characters just before
    // "://".
    const Case cases[] = {
        {"proj://server/projects", "PROJ://other/x", true},
        {"proj://a", "s3://a", false},
        {"", "proj://a", false},
        {"proj://a", "proj:/a", false},
        {"see proj://a", "proj://b", true},
        {"my.app://a", "app://b", true},
    };
    const URISegmenter uri;
    for (const auto& c : cases) EXPECT_EQ(uri.matchesRoot(c.root, c.path), c.matches) << c.root;
}

// The grammar is scanned by hand; it must accept and cut exactly what the
// pattern it returns from pathPattern() does.
TEST(URISegmenter, SplitAgreesWithItsPattern) {
    // Expected parts come from the regex: group 2 is split on '/' with empty pieces dropped, and
    // group 3 is added when it is not empty. Input the regex rejects, including ones with a
    // newline the '.' cannot cross, must give no parts.
    const URISegmenter uri;
    const std::regex whole(uri.pathPattern());
    const char* inputs[] = {
        "a://b",         "a://b?",        "a://?x",          "a-b_c+d://h/p",  "://h",
        "x y://h",       "1://h",         "a:/b",            "a:///",          "a://b?x\ny",
        "a://b?x\ry",    "a://b\n/c?x",   "a://b/c?x#frag",  "ab://c://d/e",   "a://b??",
        " a://b",        "é://b",         "a://b/\xff/c",    "A://B/C?Q=1&R",  "a://b/c/",
    };
    for (const char* input : inputs) {
        std::smatch m;
        const std::string text = input;
        Parts expected;
        if (std::regex_match(text, m, whole)) {
            for (auto& part : kovra::core::splitString(m.str(2), '/'))
                if (!part.empty()) expected.push_back(part);
            if (m[3].matched && m[3].length() > 0) expected.push_back(m.str(3));
        }
        EXPECT_EQ(uri.splitPath("", text), expected) << input;
    }
}

// Each of the 9 texts is paired with each, 81 checks. A pair matches only when both texts contain
// a scheme followed by "://" and the first such schemes are equal after lowering.
TEST(URISegmenter, SchemeSearchAgreesWithItsPattern) {
    const URISegmenter uri;
    const std::regex scheme("([a-zA-Z0-9\\-_+]+)://");
    const char* texts[] = {"proj://a", "x proj://a", ":// proj://a", "a:://b", "PROJ://",
                           "-://x",    "proj:/",     "",             "proj://a s3://b"};
    for (const char* a : texts) {
        for (const char* b : texts) {
            std::smatch ma, mb;
            const std::string ta = a, tb = b;
            const bool expected = std::regex_search(ta, ma, scheme) &&
                                  std::regex_search(tb, mb, scheme) &&
                                  kovra::core::toLower(ma.str(1)) == kovra::core::toLower(mb.str(1));
            EXPECT_EQ(uri.matchesRoot(ta, tb), expected) << a << " | " << b;
        }
    }
}

TEST(URISegmenterMendedFaults, EmptyAuthorityOfTheRootSurvivesJoin) {
    const URISegmenter uri;
    EXPECT_EQ(uri.joinSegments("file:///", {"C:", "x"}), "file:///C:/x");
    EXPECT_EQ(uri.joinSegments("file:///mnt/", {"a"}), "file:///mnt/a");
    EXPECT_EQ(uri.joinSegments("file:///", {}), "file:///");
    EXPECT_EQ(uri.joinSegments("file:///", {"?q=1"}), "file:///?q=1");
    // Walking one component at a time, as the resolver does, keeps it too.
    std::string path = "file:///";
    for (const char* part : {"C:", "x"}) path = uri.joinSegments(path, {part});
    EXPECT_EQ(path, "file:///C:/x");
}

TEST(URISegmenterMendedFaults, SplitDropsTheRootsOwnComponents) {
    struct Case {
        const char* root;
        const char* path;
        Parts parts;
    };
    const Case cases[] = {
        {"proj://host/base/", "proj://host/base/a/b?x=1", {"a", "b", "?x=1"}},
        {"proj://host", "proj://host/a", {"a"}},
        {"PROJ://HOST/Base", "proj://host/base/a", {"a"}},
        {"file:///", "file:///C:/x", {"C:", "x"}},
        {"file:///mnt", "file:///mnt/a", {"a"}},
        {"asset://", "asset://h/a", {"h", "a"}},
        {"proj://host/base", "proj://host/base", {}},
        // Not under the root: every component stays.
        {"proj://host/base", "proj://host/basement/x", {"host", "basement", "x"}},
        {"proj://other", "proj://host/a", {"host", "a"}},
        {"s3://host", "proj://host/a", {"host", "a"}},
        {"file:///mnt", "file://mnt/a", {"mnt", "a"}},
    };
    const URISegmenter uri;
    for (const auto& c : cases) EXPECT_EQ(uri.splitPath(c.root, c.path), c.parts) << c.root;
}

// A root that names a host or folders holds only the URIs that begin with
// them; matchesRoot still compares schemes alone, and the split of a URI
// not under the root keeps every component.
TEST(URISegmenterMendedFaults, OnlyUrisBeginningWithTheRootsHostAndFoldersLieUnderIt) {
    // The host compares whole, so "srvx", "srv:8080" and "user@srv" are not under "srv". A
    // percent-encoded root host ("my%20srv") is decoded first, empty components ("srv//proj") are
    // skipped, and the root's query is ignored.
    struct Case {
        const char* root;
        const char* path;
        bool under;
        Parts parts;
    };
    const Case cases[] = {
        {"media://srv", "media://srv/x", true, {"x"}},
        {"media://srv", "media://other/x", false, {"other", "x"}},
        {"media://srv", "media://srvx/y", false, {"srvx", "y"}},
        {"media://srv", "MEDIA://SRV/x", true, {"x"}},
        {"media://srv/", "media://srv", true, {}},
        {"media://srv", "media://srv?q=1", true, {"?q=1"}},
        {"media://srv", "media://srv:8080/x", false, {"srv:8080", "x"}},
        {"media://srv", "media://user@srv/x", false, {"user@srv", "x"}},
        {"media://my%20srv", "media://my srv/x", true, {"x"}},
        {"media://srv/proj", "media://srv/proj/x", true, {"x"}},
        {"media://srv/proj", "media://srv//proj/x", true, {"x"}},
        {"media://srv/proj", "media://srv/x", false, {"srv", "x"}},
        {"media://srv/proj", "media://srv/projects/x", false, {"srv", "projects", "x"}},
        {"media://srv/proj?v=1", "media://srv/proj/x", true, {"x"}},
        {"file:///", "file:///C:/x", true, {"C:", "x"}},
        {"file:///", "file://host/x", false, {"host", "x"}},
        {"file:///mnt", "file:///mnt/a", true, {"a"}},
        {"file:///mnt", "file://mnt/a", false, {"mnt", "a"}},
        // A root of a scheme alone: the host stays the first component.
        {"media://", "media://other/x", true, {"other", "x"}},
        {"media://?q", "media://other/x", true, {"other", "x"}},
        {"media://", "s3://other/x", false, {"other", "x"}},
        // No URI to begin with the root's host.
        {"media://srv", "see media://srv/x", false, {}},
        {"media://srv", "s3://srv/x", false, {"srv", "x"}},
    };
    const URISegmenter uri;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " | " + c.path);
        EXPECT_EQ(uri.liesUnderRoot(c.root, c.path), c.under);
        EXPECT_EQ(uri.splitPath(c.root, c.path), c.parts);
        // Lying under a root implies sharing its scheme, so matchesRoot must agree for every case
        // marked under.
        if (c.under) {
            EXPECT_TRUE(uri.matchesRoot(c.root, c.path));
        }
    }
    // A different host still matches, since matchesRoot looks at schemes alone.
    EXPECT_TRUE(uri.matchesRoot("media://srv", "media://other/x"));
    // An empty root has no host to begin with, so nothing lies under it.
    EXPECT_FALSE(uri.liesUnderRoot("", "media://srv/x"));
}

TEST(URISegmenterMendedFaults, RootJoinedWithItsComponentsIsThePath) {
    // The roots and paths are paired by index, so both arrays must stay the same length. "%20" and
    // "%2F" decode to one component on split and encode back to the same text on join.
    const char* roots[] = {"proj://host/base/", "file:///", "file:///mnt/shows", "asset://",
                           "s3://bucket", "file:///"};
    const char* paths[] = {"proj://host/base/seq/shot?v=2", "file:///C:/x/y",
                           "file:///mnt/shows/a%20b/c%2Fd", "asset://host/k", "s3://bucket/k/l",
                           "file:///"};
    const URISegmenter uri;
    for (std::size_t i = 0; i < std::size(roots); ++i)
        EXPECT_EQ(uri.joinSegments(roots[i], uri.splitPath(roots[i], paths[i])), paths[i])
            << roots[i];
}

TEST(URISegmenterMendedFaults, SegmentsArePercentEncodedOnJoinAndDecodedOnSplit) {
    struct Case {
        const char* segment;
        const char* encoded;
    };
    // Bytes outside the unreserved and sub-delimiter characters, ':' and '@' are written as %XX in
    // upper-case hex, with each UTF-8 byte encoded separately. Each case also splits the result
    // back to the single original segment.
    const Case cases[] = {
        {"a/b", "a%2Fb"},           {"what?", "what%3F"},        {"take#2", "take%232"},
        {"100%", "100%25"},         {"a b", "a%20b"},            {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},
        {"a\"<>\\^`{|}", "a%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"C:", "C:"},               {"-._~!$&'()*+,;=:@", "-._~!$&'()*+,;=:@"},
    };
    const URISegmenter uri;
    for (const auto& c : cases) {
        const std::string joined = uri.joinSegments("proj://host", {c.segment});
        EXPECT_EQ(joined, std::string("proj://host/") + c.encoded) << c.segment;
        EXPECT_EQ(uri.splitPath("proj://host", joined), Parts{c.segment}) << c.segment;
    }
    // The authority keeps the brackets of an IP literal.
    EXPECT_EQ(uri.joinSegments("", {"[::1]:8080", "a[1]"}), "file://[::1]:8080/a%5B1%5D");
    // With an empty root the first segment is the authority and keeps its brackets, while the
    // brackets in a later segment are encoded.
    EXPECT_EQ(uri.splitPath("", "file://[::1]:8080/a%5B1%5D"), (Parts{"[::1]:8080", "a[1]"}));
    // A '%' not followed by two hex digits is taken as it stands; the query is not decoded.
    EXPECT_EQ(uri.splitPath("", "proj://h/50%/%zz/%4?a=%20"),
              (Parts{"h", "50%", "%zz", "%4", "?a=%20"}));
    // A last segment starting with '?' is appended raw as the query, spaces included.
    EXPECT_EQ(uri.joinSegments("proj://h", {"?a=b c&d"}), "proj://h?a=b c&d");
}

TEST(URISegmenterMendedFaults, MebibyteUrisDoNotCrash) {
    // Each run is 1 << 20 = 1048576 characters.
    const std::string folders(1 << 20, 'a');
    const std::string long_path = "proj://host/" + folders + "/b?" + std::string(1 << 20, 'q');
    const std::string long_root = "proj://host/" + folders;
    const URISegmenter uri;
    const Parts parts = uri.splitPath("", long_path);
    // The parts are host, the long folder, "b" and the long query, so 4.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[1].size(), folders.size());
    // Under the long root only "b" and the query remain, so 2.
    EXPECT_EQ(uri.splitPath(long_root, long_path).size(), 2u);
    EXPECT_TRUE(uri.matchesRoot(long_root, long_path));
    EXPECT_EQ(uri.joinSegments(long_root, {"b"}), long_root + "/b");
    // A mebibyte scheme with nothing after "://" gives no parts.
    EXPECT_TRUE(uri.splitPath("", std::string(1 << 20, 'a') + "://").empty());
    // A root of colons alone holds no scheme, so it matches nothing.
    EXPECT_FALSE(uri.matchesRoot(std::string(1 << 20, ':'), "proj://a"));
}

}  // namespace
