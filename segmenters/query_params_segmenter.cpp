/*
 * Cuts a query string into its '&'-separated parameters and joins them back, ignoring the root
 * path; a path counts as under any root only when it begins with '?'. splitPath drops one leading
 * '?', so for "?a=1&b=2" the split sees only "a=1&b=2".
 */
#include <kovra/segmenters/query_params_segmenter.h>

#include <kovra/core/string_utils.h>

namespace kovra::segmenters {

std::string QueryParamsSegmenter::pathPattern() const { return "\\?(.+)"; }

std::vector<std::string> QueryParamsSegmenter::splitPath(const std::string& /*root_path*/,
                                                         const std::string& path) const {
    if (!path.empty() && path.front() == '?') return core::splitString(path.substr(1), '&');
    return core::splitString(path, '&');
}

std::string QueryParamsSegmenter::joinSegments(const std::string& /*root_path*/,
                                               const std::vector<std::string>& segments) const {
    // No segments give an empty text rather than a lone '?'.
    if (segments.empty()) return {};
    return "?" + core::joinStrings(segments, "&");
}

bool QueryParamsSegmenter::matchesRoot(const std::string& /*root_path*/,
                                       const std::string& path) const {
    return !path.empty() && path.front() == '?';
}

}  // namespace kovra::segmenters
