#include "format_references.h"

namespace kovra::resolvers {

namespace {

// The first '}' or ':' at or after `from`: a search for a set of bytes would
// look each byte of the text up in the set.
std::size_t keyEnd(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at)
        if (text[at] == '}' || text[at] == ':') return at;
    return std::string_view::npos;
}

}  // namespace

std::optional<FormatReference> findFormatReference(std::string_view text, std::size_t from) {
    std::size_t open = text.find('{', from);
    while (open != std::string_view::npos) {
        // The key runs to the first '}' or ':' (it may hold '{').
        const std::size_t key_end = keyEnd(text, open + 1);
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

CompiledTemplate compileReferences(std::string_view text) {
    CompiledTemplate compiled;
    std::size_t copied = 0;
    for (auto ref = findFormatReference(text); ref; ref = findFormatReference(text, ref->end)) {
        compiled.pieces.push_back({std::string(text.substr(copied, ref->begin - copied)), compileKey(ref->key),
                                   std::string(ref->spec), ref->begin});
        copied = ref->end;
    }
    compiled.tail = std::string(text.substr(copied));
    return compiled;
}

}  // namespace kovra::resolvers
