#include "key_parts.h"

#include <algorithm>
#include <string>

#include "schema_value_error.h"

namespace kovra::core {
namespace {

// Parts of a key as splitString cuts it: none for the empty key, and no
// empty part after a trailing '.'.
std::size_t partCount(std::string_view key) {
    if (key.empty()) return 0;
    const auto dots = static_cast<std::size_t>(std::count(key.begin(), key.end(), '.'));
    return key.back() == '.' ? dots : dots + 1;
}

std::string_view trimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every key the braces of a text name lies within a run from a '{' to the
// next '}' or ':' that a '}' follows: a format reference's key runs so
// ({key} or {key:style}), and the names a functor argument reads hold neither.
// The run from the first '{' after a '}' or ':' holds every later one.
void boundReferences(std::string_view text) {
    const std::size_t last_close = text.rfind('}');
    if (last_close == std::string_view::npos) return;
    std::size_t start = 0;
    while (start <= last_close) {
        const std::size_t end = text.find_first_of("}:", start);
        const std::string_view run = text.substr(start, end - start);
        if (const std::size_t open = run.find('{'); open != std::string_view::npos)
            boundKeyParts(run.substr(open + 1));
        start = end + 1;
    }
}

// The outputs of a parse expression: the text after its first "->", cut into
// pieces as argument lists are (at commas outside quotes, parentheses and
// braces), each named by what comes before its first ':'.
void boundOutputs(std::string_view text) {
    const std::size_t arrow = text.find("->");
    if (arrow == std::string_view::npos) return;
    const std::string_view outputs = text.substr(arrow + 2);
    auto bound = [](std::string_view piece) { boundKeyParts(trimSpaces(piece.substr(0, piece.find(':')))); };
    char quote = 0;
    int parentheses = 0;
    int braces = 0;
    std::size_t piece = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const char c = outputs[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        switch (c) {
        case '\'':
        case '"': quote = c; break;
        case '(': ++parentheses; break;
        case ')': --parentheses; break;
        case '{': ++braces; break;
        case '}': --braces; break;
        case ',':
            if (parentheses == 0 && braces == 0) {
                bound(outputs.substr(piece, i - piece));
                piece = i + 1;
            }
            break;
        default: break;
        }
    }
    bound(outputs.substr(piece));
}

}  // namespace

void boundKeyParts(std::string_view key) {
    const std::size_t parts = partCount(key);
    if (parts <= kMaxKeyParts) return;
    // Such a key is at least 2,000 bytes long: its beginning names it.
    constexpr std::size_t kShown = 40;
    throw SchemaValueError("dotted key of " + std::to_string(parts) + " parts, more than " +
                               std::to_string(kMaxKeyParts) + ", beginning '" +
                               std::string(key.substr(0, kShown)) + "'",
                           "");
}

void boundExpressionKeys(std::string_view expression) {
    boundReferences(expression);
    boundOutputs(expression);
}

}  // namespace kovra::core
