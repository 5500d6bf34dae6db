#include "format_references.h"

namespace kovra::resolvers {

std::optional<FormatReference> findFormatReference(std::string_view text, std::size_t from) {
    std::size_t open = text.find('{', from);
    while (open != std::string_view::npos) {
        // The key runs to the first '}' or ':' (it may hold '{').
        const std::size_t key_end = text.find_first_of("}:", open + 1);
        if (key_end == std::string_view::npos) return std::nullopt;  // no '}' can follow
        if (key_end == open + 1) {
            open = text.find('{', open + 1);
            continue;
        }
        if (text[key_end] == '}') {
            return FormatReference{open, key_end + 1, text.substr(open + 1, key_end - open - 1), {}};
        }
        // A ':' opens the spec, which runs to the next '}' and is not empty.
        const std::size_t close = text.find('}', key_end + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (close > key_end + 1) {
            return FormatReference{open, close + 1, text.substr(open + 1, key_end - open - 1),
                                   text.substr(key_end + 1, close - key_end - 1)};
        }
        // "{key:}" matches at no '{' up to the ':': a shorter key would be
        // followed by a key character, which is neither ':' nor '}'.
        open = text.find('{', key_end + 1);
    }
    return std::nullopt;
}

}  // namespace kovra::resolvers
