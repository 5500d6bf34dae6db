/*
 * Builds trimList for string lists once here and exports it for callers outside the library.
 */
#include <kovra/resolvers/segment_limit.h>

namespace kovra::core {

template KOVRA_API std::pair<std::vector<std::string>, bool> trimList<std::string>(
    const std::vector<std::string>&, const std::optional<SegmentLimit>&);

}  // namespace kovra::core
