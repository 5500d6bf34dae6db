#pragma once

// References of format texts: {key} or {key:style}, where key is a dotted
// context key and style the text after ':' (only "<width>d" on integers
// means anything). Scanned by hand, in one linear pass, with exactly the matches
// that a left-to-right search for \{([^}:]+)(?::([^}]+))?\} gives: the texts
// come from schema files and contexts, and a pattern engine per segment and
// call would be both slow and recursive per character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_values.h"

namespace kovra::resolvers {

struct FormatReference {
    std::size_t begin = 0;  // the '{'
    std::size_t end = 0;    // one past the '}'
    std::string_view key;
    std::string_view style;  // empty when the reference has none
};

// The leftmost reference that begins at or after `from`.
std::optional<FormatReference> findFormatReference(std::string_view text, std::size_t from = 0);

// A format text without functor calls: literal texts and the references
// between them.
struct CompiledTemplate {
    struct Piece {
        std::string literal;  // the text before the reference
        CompiledKey key;
        std::string style;
        std::size_t begin = 0;  // where the reference begins in the text
        // What the style does to an integer, when it reads plainly (none, or
        // digits alone before a 'd'): the width it pads to, 0 for none.
        // `plain_style` is false for any other style.
        bool plain_style = true;
        int width = 0;
    };
    std::vector<Piece> pieces;
    std::string tail;  // the text after the last reference
    // The literals' bytes, the tail's included.
    std::size_t literal_size = 0;
};

// The references of a text, as substituteFormatReferences finds them.
CompiledTemplate compileReferences(std::string_view text);

// Replaces every reference of `text` by `value(reference)` in one pass from
// left to right; inserted texts are not searched again, so a value holding
// "{x}" is written as it stands. `value` returns std::optional<std::string>;
// the first reference without a value stops the pass: the result is then
// empty, and `stopped_at` (when given) receives the text reached so far, that
// is the replaced prefix followed by the rest of `text` from that reference on.
template <class Value>
std::optional<std::string> substituteFormatReferences(std::string_view text, Value&& value,
                                                      std::string* stopped_at = nullptr) {
    std::string out;
    std::size_t copied = 0;
    for (auto ref = findFormatReference(text); ref; ref = findFormatReference(text, ref->end)) {
        std::optional<std::string> replacement = value(*ref);
        if (!replacement) {
            if (stopped_at) {
                out.append(text, copied, std::string_view::npos);
                *stopped_at = std::move(out);
            }
            return std::nullopt;
        }
        out.append(text, copied, ref->begin - copied);
        out += *replacement;
        copied = ref->end;
    }
    out.append(text, copied, std::string_view::npos);
    return out;
}

}  // namespace kovra::resolvers
