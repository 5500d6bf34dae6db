#pragma once

#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::segmenters {

// URIs of the form scheme://authority/path?query. Components are the
// authority and the path folders below the root, percent-decoded, then the
// query with its '?' as written; joining percent-encodes what would change
// the URI's structure. A decoded folder may begin with '?' too: joined, only
// a last segment that begins with '?', holds no line break and follows the
// authority is the query, and every other segment is percent-encoded, so
// that what a split gives joins back to a URI that splits the same.
// Stateless.
class KOVRA_API URISegmenter : public ISegmenter {
public:
    URISegmenter() = default;
    ~URISegmenter() override = default;

    std::string pathPattern() const override;
    std::vector<std::string> splitPath(const std::string& root_path,
                                       const std::string& path) const override;
    std::string joinSegments(const std::string& root_path,
                             const std::vector<std::string>& segments) const override;
    // Same scheme, ignoring case; authority and path are not compared.
    bool matchesRoot(const std::string& root_path, const std::string& path) const override;

    // Whether the path is one the root's schema reads: matchesRoot, and, when
    // the root names an authority or folders, the path's authority and first
    // folders are the root's, compared as splitPath compares them when it
    // drops them (decoded, ignoring the case of ASCII letters). A root of a
    // scheme alone ("media://") holds every URI of its scheme; "file:///"
    // names an empty authority, which "file://host/x" does not begin with.
    bool liesUnderRoot(const std::string& root_path, const std::string& path) const;

    // joinSegments, with no segment taken as the query: one that begins with
    // '?' is a folder (or the authority) like any other, its '?' encoded.
    std::string joinFolders(const std::string& root_path, const std::vector<std::string>& folders) const;

    // Whether joinSegments(root_path, {segment}) ends the URI on the segment
    // as its query: it begins with '?', holds no line break, and the root
    // has an authority for it to follow.
    bool joinsAsQuery(const std::string& root_path, const std::string& segment) const;
};

}  // namespace kovra::segmenters
