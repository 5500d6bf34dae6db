// A folder read from a URI is percent-decoded, so it may begin with '?'
// ("%3Fx"). Joining used to take every segment that begins with '?' as the
// query, so such a folder moved into the query (or vanished when a later
// query replaced it). Only a last segment can be the query now.

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/segmenters/uri_segmenter.h>

#include "resolver_path_test_support.h"
#include "result_description.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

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

// URIs a resolver reads, writes back and reads again:
//  - a query holding '/' or '\' (a redirect target, a file path) read with
//    SUCCESS, and its context was not written: the writer refused the
//    component as a folder that would leave its place;
//  - a folder that decodes to a text beginning with '?' ("%3Fx") was written
//    as the query, or lost when a query followed it;
//  - a line break in a query value was written as it is, and the URI it gave
//    read back as nothing.
namespace {

// A host, a folder of any text, and the query as one text.
const char* const kFolders = R"(paths: { host: { pattern: '[a-z]+', target: 'host', endpoint: 'host', paths: {
  name: { pattern: '[\\s\\S]+', target: 'name', endpoint: 'name', paths: {
    query: { pattern: '\\?[\\s\\S]*', target: 'query', endpoint: 'query' } } } } } })";

// The same folder with nothing below it.
const char* const kLeaf = R"(paths: { host: { pattern: '[a-z]+', target: 'host', paths: {
  name: { pattern: '[\\s\\S]+', target: 'name', endpoint: 'name' } } } })";

// A query cut into parameters, every one into the options.
const char* const kParts = R"(paths: { server: { pattern: '[a-z]+', target: 'server', paths: {
  query: { pattern: '\\?([\\s\\S]*)', endpoint: 'query', partition_segmenter: 'QueryParamsSegmenter',
    partitions: [ { name: 'other', pattern: '([^=]+)=([\\s\\S]*)', is_fallback: true, format: '$K=$V',
      parse: { targets: { 'options.{group[1]}': { group: 2 } } } } ] } } } })";

std::string described(const AnyMap& context) {
    std::ostringstream out;
    resolver_test::describeMap(out, context);
    return out.str();
}

// A byte as a URI folder writes it: unreserved characters, sub-delims, ':'
// and '@' as they are, every other byte percent-encoded.
std::string asFolder(unsigned char byte) {
    const std::string kept = "-._~!$&'()*+,;=:@";
    if (std::isalnum(byte) || kept.find(static_cast<char>(byte)) != std::string::npos)
        return std::string(1, static_cast<char>(byte));
    return percent(byte);
}

// A byte as a query key or value writes it: the query syntax, the space and
// every control character percent-encoded, every other byte as it is.
std::string asQueryText(unsigned char byte) {
    if (byte < 0x20 || byte == 0x7F || std::string("&=?#% ").find(static_cast<char>(byte)) != std::string::npos)
        return percent(byte);
    return std::string(1, static_cast<char>(byte));
}

class UriSchemas : public SchemaFilesTest {
protected:
    UriSchemas() {
        schema("folders", kFolders, "media://", "URISegmenter");
        schema("leaf", kLeaf, "leaf://", "URISegmenter");
        schema("parts", kParts, "part://", "URISegmenter");
    }

    KovraContextResolve read(const std::string& path) {
        return reader.contextFromPath(path, std::nullopt, std::nullopt);
    }

    KovraPathResolve write(const AnyMap& context, const std::string& endpoint, const std::string& uid) {
        return reader.pathFromContext(context, std::vector<std::string>{endpoint}, std::vector<std::string>{uid});
    }

    // The path read, written back from its context and read again: the
    // written path, after checking that it reads back the same context on
    // the same endpoint, and that it is the path the read resolved.
    std::string roundTrip(const std::string& path) {
        const auto parsed = read(path);
        EXPECT_EQ(parsed.status, ResolverStatus::SUCCESS) << path;
        if (parsed.status != ResolverStatus::SUCCESS || !parsed.schema_endpoint) return "<not read>";
        const auto written = write(parsed.context, *parsed.schema_endpoint, *parsed.schema_uid);
        EXPECT_EQ(written.status, ResolverStatus::SUCCESS) << path;
        if (written.status != ResolverStatus::SUCCESS) return "<not written>";
        const auto again = read(*written.resolved_path);
        EXPECT_EQ(again.status, ResolverStatus::SUCCESS) << path;
        EXPECT_EQ(again.schema_endpoint, parsed.schema_endpoint) << path;
        EXPECT_EQ(described(again.context), described(parsed.context)) << path;
        EXPECT_EQ(again.resolved_path, written.resolved_path) << path;
        return *written.resolved_path;
    }

    resolvers::GenericResolver reader = resolver();
};

class ResolverUriQuerySeparatorsMendedFaults : public UriSchemas {};
class ResolverUriQuestionFolderMendedFaults : public UriSchemas {};
class ResolverUriQueryControlCharsMendedFaults : public UriSchemas {};

}  // namespace

TEST_F(ResolverUriQuerySeparatorsMendedFaults, QueriesHoldingSeparatorsWriteBack) {
    struct Case {
        const char* path;
        const char* key;  // the context entry read, a dotted key
        const char* value;
    };
    const Case cases[] = {
        {"media://h/n?next=/home", "query", "?next=/home"},
        {"media://h/n?u=http://x/y", "query", "?u=http://x/y"},
        {"media://h/n?p=C:\\x\\y", "query", "?p=C:\\x\\y"},
        {"media://h/n?/", "query", "?/"},
        {"part://main?path=a/b", "options.path", "a/b"},
        {"part://main?u=http://x/y%3Fq%3D1", "options.u", "http://x/y?q=1"},
        {"part://main?a/b=c\\d", "options.a/b", "c\\d"},
        {"part://main?w=C:%5Cx", "options.w", "C:\\x"},
    };
    for (const auto& c : cases) {
        const auto parsed = read(c.path);
        ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS) << c.path;
        EXPECT_EQ(resolver_test::textAt(parsed.context, c.key), c.value) << c.path;
        const std::string written = roundTrip(c.path);
        // Percent-encoded separators are written as they are.
        EXPECT_EQ(written, c.path == "part://main?w=C:%5Cx"s ? "part://main?w=C:\\x"s : std::string(c.path));
    }
    // Written from a context first.
    const auto path = write(ctx({{"server", "main"s}, {"options", AnyMap{{"path", "a/b"s}, {"w\\", "/"s}}}}),
                            "query", "parts");
    EXPECT_EQ(path.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(path.resolved_path, "part://main?path=a/b&w\\=/");
}

// '/' and '\' stay refused in folders, and a folder that decodes to a text
// the writer refuses is not read either.
TEST_F(ResolverUriQuerySeparatorsMendedFaults, FoldersKeepTheRefusalBothWays) {
    for (const char* folder : {"a/b", "a\\b", ".", "..", "?next=/home", "?a\\b"}) {
        const auto written = write(ctx({{"host", "h"s}, {"name", std::string(folder)}}), "name", "folders");
        EXPECT_NE(written.status, ResolverStatus::SUCCESS) << folder;
        EXPECT_FALSE(written.schema_endpoint) << folder;
    }
    for (const char* path : {"media://h/a%2Fb", "media://h/a%5Cb", "media://h/%2E", "media://h/%2E%2E",
                             "media://h/%2e%2E?x=1",
                             // The folder below the host takes what follows it: a query read
                             // there is a folder, which holds no separator.
                             "media://h?next=/home"}) {
        EXPECT_NE(read(path).status, ResolverStatus::SUCCESS) << path;
    }
}

// Every byte in a query value, percent-encoded or as it is, reads and
// writes back.
TEST_F(ResolverUriQuerySeparatorsMendedFaults, EveryByteOfAQueryValue) {
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        const std::string text(1, static_cast<char>(b));
        const std::string written = "part://main?k=" + asQueryText(b);
        EXPECT_EQ(roundTrip("part://main?k=" + percent(b)), written) << percent(b);
        // A line break ends the URI, '&' the parameter and a NUL byte any component.
        if (b == '\n' || b == '\r' || b == '&' || b == 0) continue;
        EXPECT_EQ(roundTrip("part://main?k=" + text), written) << percent(b);
        const auto parsed = read("part://main?k=" + text);
        EXPECT_EQ(resolver_test::textAt(parsed.context, "options.k"), text) << percent(b);
    }
}

TEST_F(ResolverUriQuestionFolderMendedFaults, AFolderThatBeginsWithAQuestionMarkStaysAFolder) {
    struct Case {
        const char* path;
        const char* name;
        const char* written;
    };
    const Case cases[] = {
        {"media://h/%3Fx?y=1", "?x", "media://h/%3Fx?y=1"},
        {"media://h/%3Fx", "?x", "media://h/%3Fx"},
        {"media://h/%3F%3F?%3F", "??", "media://h/%3F%3F?%3F"},
        {"media://h/%3F", "?", "media://h/%3F"},
        {"media://h/%23x?%23", "#x", "media://h/%23x?%23"},
        {"media://h/%25?y", "%", "media://h/%25?y"},
        {"media://h/%3Fa%0Ab", "?a\nb", "media://h/%3Fa%0Ab"},
        // The folder below the host takes a query that follows the host: it is
        // written as the folder it was read as.
        {"media://h?x", "?x", "media://h/%3Fx"},
        // A segment with nothing below it writes a text that begins with '?' as
        // the query; it reads back alike.
        {"leaf://h/%3Fx", "?x", "leaf://h?x"},
        {"leaf://h?x", "?x", "leaf://h?x"},
        {"leaf://h/%3Fa%0Ab", "?a\nb", "leaf://h/%3Fa%0Ab"},
        {"leaf://h/%3Fa%2Fb", "?a/b", "leaf://h?a/b"},
    };
    for (const auto& c : cases) {
        const auto parsed = read(c.path);
        ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS) << c.path;
        EXPECT_EQ(resolver_test::textAt(parsed.context, "name"), c.name) << c.path;
        EXPECT_EQ(parsed.resolved_path, c.written) << c.path;
        EXPECT_EQ(roundTrip(c.path), c.written) << c.path;
    }
    // Written from a context first.
    const auto alone = write(ctx({{"host", "h"s}, {"name", "?x"s}}), "name", "folders");
    EXPECT_EQ(alone.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(alone.resolved_path, "media://h/%3Fx");
    const auto queried = write(ctx({{"host", "h"s}, {"name", "?x"s}, {"query", "?y=1"s}}), "query", "folders");
    EXPECT_EQ(queried.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(queried.resolved_path, "media://h/%3Fx?y=1");
}

// Every byte as a folder, alone and before a query: the read and the write
// both take it, giving the same path, or both refuse it.
TEST_F(ResolverUriQuestionFolderMendedFaults, EveryByteOfAFolderReadsAndWritesAlike) {
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        const std::string text(1, static_cast<char>(b));
        const bool refused = b == 0 || b == '/' || b == '\\' || b == '.';
        for (const std::string query : {"", "?y=1"}) {
            const std::string path = "media://h/" + percent(b) + query;
            AnyMap context = ctx({{"host", "h"s}, {"name", text}});
            if (!query.empty()) context["query"] = query;
            const auto written = write(context, query.empty() ? "name" : "query", "folders");
            if (refused) {
                EXPECT_NE(read(path).status, ResolverStatus::SUCCESS) << path;
                EXPECT_NE(written.status, ResolverStatus::SUCCESS) << path;
                continue;
            }
            const std::string expected = "media://h/" + asFolder(b) + query;
            EXPECT_EQ(roundTrip(path), expected) << path;
            EXPECT_EQ(written.resolved_path, expected) << path;
            EXPECT_EQ(read(path).resolved_path, expected) << path;
        }
    }
}

TEST_F(ResolverUriQueryControlCharsMendedFaults, ALineBreakInAQueryValueIsEscaped) {
    struct Case {
        AnyMap options;
        const char* written;
    };
    const std::vector<Case> cases = {
        {AnyMap{{"k", "v\nv"s}}, "part://main?k=v%0Av"},
        {AnyMap{{"k", "a\r\nb"s}}, "part://main?k=a%0D%0Ab"},
        {AnyMap{{"k\n", "\t"s}}, "part://main?k%0A=%09"},
        {AnyMap{{"k", "\x7f\x1b[0m"s}}, "part://main?k=%7F%1B[0m"},
    };
    for (const auto& c : cases) {
        const AnyMap context = ctx({{"server", "main"s}, {"options", c.options}});
        const auto written = write(context, "query", "parts");
        EXPECT_EQ(written.status, ResolverStatus::SUCCESS) << c.written;
        EXPECT_EQ(written.resolved_path, c.written);
        const auto parsed = read(c.written);
        EXPECT_EQ(parsed.status, ResolverStatus::SUCCESS) << c.written;
        EXPECT_EQ(parsed.schema_endpoint, "query") << c.written;
        EXPECT_EQ(described(parsed.context), described(context)) << c.written;
    }
    // A query text of its own that holds a line break cannot end the URI: it
    // is written as a folder and read back as one.
    const AnyMap text = ctx({{"host", "h"s}, {"name", "n"s}, {"query", "?a\nb"s}});
    const auto written = write(text, "query", "folders");
    EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(written.resolved_path, "media://h/n/%3Fa%0Ab");
    EXPECT_EQ(described(read(*written.resolved_path).context), described(text));
}

// Every control character, in a key and in a value.
TEST_F(ResolverUriQueryControlCharsMendedFaults, EveryControlCharacterIsEscaped) {
    for (int byte = 0; byte < 0x80; ++byte) {
        if (byte >= 0x20 && byte < 0x7F) continue;
        const auto b = static_cast<unsigned char>(byte);
        const std::string text(1, static_cast<char>(b));
        const AnyMap context = ctx({{"server", "main"s}, {"options", AnyMap{{"k" + text, "v" + text + "v"}}}});
        const auto written = write(context, "query", "parts");
        EXPECT_EQ(written.status, ResolverStatus::SUCCESS) << percent(b);
        EXPECT_EQ(written.resolved_path, "part://main?k" + percent(b) + "=v" + percent(b) + "v");
        const auto parsed = read(*written.resolved_path);
        EXPECT_EQ(parsed.status, ResolverStatus::SUCCESS) << percent(b);
        EXPECT_EQ(described(parsed.context), described(context)) << percent(b);
    }
}
