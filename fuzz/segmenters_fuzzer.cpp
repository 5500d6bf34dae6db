// Split, join and root test of every built-in segmenter on any text: the first
// line of the input is the root, the rest the path; the lines of the path are
// also taken as a list of components.
//
// Each segmenter gives back what it wrote: components it can write (below)
// joined onto the root split back into the same components, and the joined
// path lies under the root. So split then join is the identity on the paths a
// segmenter writes, and for the filesystem and query segmenters also on any
// path already in their written form. Components it can write:
//  - filesystem: non-empty, without '/' or '\';
//  - URI: any list of non-empty ones (a last one that begins with '?' and
//    holds no line break is the query, every other one a folder), and the
//    same list joined with joinFolders; so every URI that splits into
//    components joins back to one that splits into the same;
//  - query parameters: at least one, without '&', the last one not empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <kovra/kovra.h>

namespace {

using Parts = std::vector<std::string>;

enum class Kind { Filesystem, Uri, Query };

const struct {
    const char* name;
    Kind kind;
} kSegmenters[] = {
    {"kovra.impl.segmenters.FilesystemSegmenter", Kind::Filesystem},
    {"kovra.impl.segmenters.uri.URISegmenter", Kind::Uri},
    {"kovra.impl.segmenters.uri.QueryParamsSegmenter", Kind::Query},
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool writable(Kind kind, const Parts& parts) {
    switch (kind) {
    case Kind::Filesystem:
        return std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
            return !part.empty() && std::none_of(part.begin(), part.end(), isSeparator);
        });
    case Kind::Uri:
        return !parts.empty() &&
               std::none_of(parts.begin(), parts.end(), [](const std::string& part) { return part.empty(); });
    case Kind::Query:
        return !parts.empty() && !parts.back().empty() &&
               std::none_of(parts.begin(), parts.end(),
                            [](const std::string& part) { return part.find('&') != std::string::npos; });
    }
    return false;
}

[[noreturn]] void fail(const char* what, const char* segmenter, const std::string& root, const std::string& path) {
    std::cerr << segmenter << ": " << what << "\n  root: " << root << "\n  path: " << path << "\n";
    std::abort();
}

void checkWrittenComeBack(const kovra::ISegmenter& segmenter, const char* name, Kind kind,
                          const std::string& root, const Parts& parts) {
    if (!writable(kind, parts)) return;
    const std::string joined = segmenter.joinSegments(root, parts);
    const Parts back = segmenter.splitPath(root, joined);
    if (back != parts) fail("a joined path splits into other components", name, root, joined);
    if (segmenter.joinSegments(root, back) != joined) fail("split then join changes a joined path", name, root, joined);
    // Without a scheme of its own a URI root writes under "file://", which it does not cover.
    const bool covers = kind != Kind::Uri || segmenter.matchesRoot(root, root);
    if (covers && !segmenter.matchesRoot(root, joined)) fail("a joined path is not under its root", name, root, joined);
    if (kind != Kind::Uri) return;
    // As folders, none of them the query: they come back too, and only a
    // last one that joinSegments takes as the query is joined otherwise.
    const auto& uri = static_cast<const kovra::segmenters::URISegmenter&>(segmenter);
    const std::string folders = uri.joinFolders(root, parts);
    if (segmenter.splitPath(root, folders) != parts) fail("joined folders split into other components", name, root, folders);
    std::vector<std::string> before(parts.begin(), parts.end() - 1);
    const bool query_last = uri.joinsAsQuery(uri.joinFolders(root, before), parts.back());
    if ((folders != joined) != query_last) fail("joinFolders differs from joinSegments but at the query", name, root, joined);
}

// Whether the path is in the form the segmenter writes, so that split then
// join must give it back unchanged: the filesystem segmenter's root as it
// writes it, then one separator before each non-empty component; a query
// string of at least one parameter, its last one not empty.
bool inWrittenForm(const kovra::ISegmenter& segmenter, Kind kind, const std::string& root, const std::string& path) {
    if (kind == Kind::Query) return path.size() > 1 && path.front() == '?' && path.back() != '&';
    if (kind != Kind::Filesystem) return false;
    if (path == segmenter.joinSegments(root, {})) return true;
    const std::string one = segmenter.joinSegments(root, {"x"});
    const char separator = one[one.size() - 2];
    const std::string prefix = one.substr(0, one.size() - 2);
    if (path.size() <= prefix.size() + 1 || path.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
        if (!isSeparator(path[i])) continue;
        const bool empty_component = i + 1 == path.size() || isSeparator(path[i + 1]);
        if (path[i] != separator || empty_component) return false;
    }
    return path[prefix.size()] == separator;
}

Parts lines(const std::string& text) {
    Parts parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kovra::core::Registry registry("fuzz");
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string root = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string path = newline == std::string::npos ? input : input.substr(newline + 1);
    const Parts listed = lines(path);
    for (const auto& [name, kind] : kSegmenters) {
        auto segmenter = registry.getSegmenter(name);
        if (!segmenter) continue;
        segmenter->pathPattern();
        segmenter->matchesRoot(root, path);
        const auto parts = segmenter->splitPath(root, path);
        const auto joined = segmenter->joinSegments(root, parts);
        segmenter->splitPath("", path);
        segmenter->joinSegments("", parts);

        if (inWrittenForm(*segmenter, kind, root, path) && joined != path)
            fail("split then join does not give the path back", name, root, path);
        Parts written = parts;
        written.erase(std::remove(written.begin(), written.end(), std::string()), written.end());
        checkWrittenComeBack(*segmenter, name, kind, root, written);
        checkWrittenComeBack(*segmenter, name, kind, root, listed);
    }
    return 0;
}
