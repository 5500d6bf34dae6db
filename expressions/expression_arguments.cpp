// Argument lists and output lists of expressions: splitting into pieces,
// classifying each argument (placeholder, literal, dynamic text, static text)
// and reading outputs with their options.

#include <kovra/expressions/expression_parser.h>

#include <cerrno>
#include <cstdlib>

#include <kovra/core/string_utils.h>

#include "variable_references.h"

namespace kovra::core {
namespace {

// Trims only ' ', not tabs or newlines; text made only of spaces becomes empty.
std::string trimSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The text between a literal's braces, without leading and trailing spaces.
std::string literalInner(const std::string& text) {
    // The caller must already have checked that the text is at least two characters long and is
    // wrapped in braces, as isLiteralValue does.
    return trimSpaces(text.substr(1, text.size() - 2));
}

// strtod's prefix conversion: decimal and hexadecimal numbers, inf, nan.
std::optional<double> doublePrefix(const std::string& text) {
    const char* start = text.c_str();
    char* stop = nullptr;
    // errno is cleared so that a leftover ERANGE cannot reject this text. An out-of-range number
    // such as 1e999 gives nullopt.
    errno = 0;
    const double value = std::strtod(start, &stop);
    if (stop == start || errno == ERANGE) return std::nullopt;
    return value;
}

bool isTruthWord(const std::string& lowered) { return lowered == "true" || lowered == "false"; }

}  // namespace

// Splits on commas only outside quotes, parentheses and braces, and quotes stay in the pieces. For
// example, a, f(b, c), "x,y" gives a, f(b, c) and "x,y". An empty piece between two commas is
// kept, but a final empty piece is dropped: "a,,b" gives three pieces and "a," gives one. An
// unmatched ')' or '}' leaves a counter below zero, and later commas stop splitting.
std::vector<std::string> ExpressionParser::splitArguments(const std::string& text) {
    std::vector<std::string> pieces;
    std::string current;
    char quote = 0;  // the character of the open quoted run, 0 outside one
    int parentheses = 0;
    int braces = 0;
    for (const char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
            current += c;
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
                pieces.push_back(trimSpaces(current));
                current.clear();
                continue;
            }
            break;
        default: break;
        }
        current += c;
    }
    std::string last = trimSpaces(current);
    if (!last.empty()) pieces.push_back(std::move(last));
    return pieces;
}

std::vector<ExpressionInput> ExpressionParser::parseInputs(const std::string& text) {
    std::vector<ExpressionInput> inputs;
    if (text.empty()) return inputs;
    for (std::string& piece : splitArguments(text)) {
        if (piece.empty()) continue;
        ExpressionInput input;
        // 13 is the length of "{__nested_" (10) plus "__}" (3), so the prefix and the suffix
        // cannot overlap.
        if (piece.size() >= 13 && startsWith(piece, "{__nested_") && endsWith(piece, "__}")) {
            input.value = piece;
            input.is_dynamic = true;
        } else {
            // Quotes are stripped before the literal test, so a quoted "{1}" still parses as the
            // number 1.
            std::string unquoted = stripQuotes(piece);
            if (isLiteralValue(unquoted)) {
                input.value = parseLiteralValue(unquoted);
            } else if (piece.find('{') != std::string::npos) {
                std::vector<std::string_view> names;
                detail::findVariableReferences(piece, names);
                // Braces alone do not make an input dynamic; without a variable reference the
                // unquoted text is kept as static text.
                input.is_dynamic = !names.empty();
                input.value = input.is_dynamic ? piece : std::move(unquoted);
            } else {
                // With no brace the piece is kept as written, quotes included.
                input.value = piece;
            }
        }
        input.raw = std::move(piece);
        inputs.push_back(std::move(input));
    }
    return inputs;
}

bool ExpressionParser::isLiteralValue(const std::string& text) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
    const std::string inner = literalInner(text);
    return isTruthWord(toLower(inner)) || doublePrefix(inner).has_value();
}

InputValue ExpressionParser::parseLiteralValue(const std::string& text) {
    if (!isLiteralValue(text)) return text;
    const std::string inner = literalInner(text);
    const std::string lowered = toLower(inner);
    // Matched in any case, so {TRUE} gives true.
    if (isTruthWord(lowered)) return lowered == "true";
    // Without a '.' the integer prefix wins, so {1e5} is 1.
    if (inner.find('.') == std::string::npos) {
        if (const auto integer = detail::integerPrefix(inner)) return *integer;
    }
    // A '.' sends the text here: {1.5} gives 1.5.
    if (const auto number = doublePrefix(inner)) return *number;
    return text;
}

// Both ends must hold the same quote character, so 'a" is returned unchanged.
std::string ExpressionParser::stripQuotes(const std::string& text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

std::pair<std::vector<std::string>, std::vector<FunctorOutput>> ExpressionParser::parseOutputs(
    const std::string& text) {
    std::pair<std::vector<std::string>, std::vector<FunctorOutput>> result;
    for (const std::string& piece : splitArguments(text)) {
        if (piece.empty()) continue;
        // The first field is the name and the rest are options, with empty options dropped. For
        // example, "out: upper : " gives the name out and the options [upper]. A piece that starts
        // with ':' gets an empty name, still listed in result.first.
        const std::vector<std::string> fields = splitString(piece, ':');
        FunctorOutput output;
        output.name = fields.empty() ? std::string() : trimSpaces(fields.front());
        for (std::size_t i = 1; i < fields.size(); ++i) {
            std::string option = trimSpaces(fields[i]);
            if (!option.empty()) output.options.push_back(std::move(option));
        }
        result.first.push_back(output.name);
        result.second.push_back(std::move(output));
    }
    return result;
}

}  // namespace kovra::core
