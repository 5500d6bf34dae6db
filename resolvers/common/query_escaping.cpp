#include "query_escaping.h"

#include "../../core/percent_decoding.h"

namespace kovra::resolvers {
namespace {

// The characters of the query syntax, and every control character: a line
// break would leave a URI that reads as no URI at all. '/' and '\' are legal
// in a query and stay.
bool needsEscape(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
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
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

std::string unescapeQueryText(std::string_view text) { return core::percentDecode(text); }

}  // namespace kovra::resolvers
