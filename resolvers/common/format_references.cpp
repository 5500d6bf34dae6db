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

// A style that pads integers as appendContextValue reads it: with a 'd' after
// at least one character, the width of the digits before it; `plain` is
// false unless those are digits alone (a few of them) or the style does
// nothing.
void readStyle(std::string_view style, bool& plain, int& width) {
    plain = true;
    width = 0;
    if (style.size() < 2 || style.back() != 'd') return;
    const std::string_view digits = style.substr(0, style.size() - 1);
    constexpr std::size_t kReadHere = 9;
    if (digits.size() > kReadHere) {
        plain = false;
        return;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            plain = false;
            return;
        }
        width = width * 10 + (c - '0');
    }
    if (width > kMaxPaddingWidth) width = kMaxPaddingWidth;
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
        // A ':' opens the style, which runs to the next '}' and is not empty.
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
        CompiledTemplate::Piece& piece = compiled.pieces.emplace_back();
        piece.literal = std::string(text.substr(copied, ref->begin - copied));
        piece.key = compileKey(ref->key);
        piece.style = std::string(ref->style);
        piece.begin = ref->begin;
        readStyle(piece.style, piece.plain_style, piece.width);
        compiled.literal_size += piece.literal.size();
        copied = ref->end;
    }
    compiled.tail = std::string(text.substr(copied));
    compiled.literal_size += compiled.tail.size();
    return compiled;
}

}  // namespace kovra::resolvers
