/*
 * Percent-escapes the characters that would split or end a query's text, and decodes such text
 * back through the core percent decoder.
 */
#include "query_escaping.h"

#include <kovra/core/percent_decoding.h>

namespace kovra::resolvers {
namespace {

bool needsEscape(char c) {
    switch (c) {
    case '&': case '=': case '?': case '#': case '%': case ' ':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string escapeQueryText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (!needsEscape(c)) {
            out += c;
            continue;
        }
        // The unsigned cast keeps bytes above 0x7F from indexing kHex as negatives; a space (0x20)
        // becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

// Decodes any percent sequence, not only those escapeQueryText writes.
std::string unescapeQueryText(std::string_view text) { return core::percentDecode(text); }

}  // namespace kovra::resolvers
