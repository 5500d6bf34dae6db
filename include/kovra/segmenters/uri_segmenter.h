#pragma once

#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::segmenters {

// URIs of the form scheme://authority/path?query. Components are the
// authority and the path folders below the root, percent-decoded, then the
// query with its '?' as written; joining percent-encodes what would change
// the URI's structure. Stateless.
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
};

}  // namespace kovra::segmenters
