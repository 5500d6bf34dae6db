/*
 * Masks the password of a "user:password@" authority in a URI or bare authority text, keeping
 * every other byte.
 */
#include "credential_masking.h"

namespace kovra::resolvers {

std::string maskPassword(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (const auto scheme_end = text.find("://"); scheme_end != std::string::npos) {
        begin = scheme_end + 3;
        end = text.find_first_of("/?#", begin);
        if (end == std::string::npos) end = text.size();
    } else if (text.find_first_of("/\\") != std::string::npos) {
        return text;
    }
    // Searches back from just before the authority's end, so an '@' in a path or query is never
    // taken.
    const auto at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < begin) return text;
    const auto colon = text.find(':', begin);
    // An empty password, as in "u:@host", is returned unchanged.
    if (colon == std::string::npos || colon >= at || colon + 1 == at) return text;
    return text.substr(0, colon + 1) + "***" + text.substr(at);
}

}  // namespace kovra::resolvers
