// Variable references: which names a text refers to with "{name}".
//
// The rules are defined by brace pairs and two character-class patterns (a
// simple variable, and a dotted name as last resort inside complex braces).
// They are matched by hand here, in one linear pass with no recursion, because
// the evaluator reads every dynamic input this way on each evaluation and
// because deeply nested braces must not exhaust the stack.

#include "variable_references.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <kovra/expressions/expression_parser.h>

namespace kovra::core {
namespace detail {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isWordChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDottedNameChar(char c) { return isWordChar(c) || c == '.'; }
bool isSimpleVariableChar(char c) { return isDottedNameChar(c) || c == '[' || c == ']'; }

std::string_view trimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// For every '{' its partner '}' (npos when the text ends first), found by
// counting braces from it; a stack gives the same pairs in linear time.
void pairBraces(std::string_view text, std::vector<std::size_t>& partner, std::vector<std::size_t>& open) {
    partner.assign(text.size(), npos);
    open.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            open.push_back(i);
        } else if (text[i] == '}' && !open.empty()) {
            partner[open.back()] = i;
            open.pop_back();
        }
    }
}

struct OpenPair {
    std::size_t open;
    std::size_t close;
    bool yielded;
};

// Working storage of a scan, kept per thread: the evaluator scans every
// dynamic input on each evaluation, and a scan calls nothing that scans.
struct ScanBuffers {
    std::vector<std::size_t> partner;
    std::vector<std::size_t> open;
    std::vector<OpenPair> pairs;
};

ScanBuffers& scanBuffers() {
    thread_local ScanBuffers buffers;
    return buffers;
}

// The dotted-name fallback over text[begin, end): every match of
// [a-zA-Z_][a-zA-Z0-9_.]*[a-zA-Z0-9_], left to right without overlap, that
// holds a '.' and is not right after a quote. Brace pairs inside the range are
// skipped: the fallback only runs when they yielded nothing, so they hold no
// such name, and skipping keeps the whole scan linear.
bool addDottedNames(std::string_view text, std::size_t begin, std::size_t end,
                    const std::vector<std::size_t>& partner, std::vector<std::string_view>& names) {
    bool added = false;
    std::size_t i = begin;
    while (i < end) {
        const char c = text[i];
        if (c == '{' && i < partner.size() && partner[i] != npos) {
            i = partner[i] + 1;
            continue;
        }
        if (!isNameStart(c)) {
            ++i;
            continue;
        }
        std::size_t run_end = i + 1;
        while (run_end < end && isDottedNameChar(text[run_end])) ++run_end;
        std::size_t match_end = run_end;
        while (match_end > i + 1 && text[match_end - 1] == '.') --match_end;
        if (match_end == i + 1) {  // only dots follow: no match starts before run_end
            i = run_end;
            continue;
        }
        const std::string_view match = text.substr(i, match_end - i);
        const bool after_quote = i > begin && (text[i - 1] == '\'' || text[i - 1] == '"');
        if (match.find('.') != npos && !after_quote) {
            names.push_back(match);
            added = true;
        }
        i = match_end;
    }
    return added;
}

enum class Scope { TopLevel, BraceContent };

// Brace pairs are closed innermost first, so each pair knows whether its inner
// pairs yielded a name before it decides on the dotted-name fallback.
void scanReferences(std::string_view text, Scope scope, std::vector<std::string_view>& names) {
    if (text.find('{') == npos) {
        if (scope == Scope::BraceContent && !text.empty()) {
            addDottedNames(text, 0, text.size(), {}, names);
        }
        return;
    }
    ScanBuffers& buffers = scanBuffers();
    pairBraces(text, buffers.partner, buffers.open);
    const std::vector<std::size_t>& partner = buffers.partner;
    std::vector<OpenPair>& pairs = buffers.pairs;
    pairs.clear();
    bool outer_yielded = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' && partner[i] != npos) {
            pairs.push_back({i, partner[i], false});
            continue;
        }
        if (text[i] != '}' || pairs.empty() || pairs.back().close != i) continue;
        const OpenPair pair = pairs.back();
        pairs.pop_back();
        const bool outermost = pairs.empty();
        const std::string_view content = text.substr(pair.open + 1, pair.close - pair.open - 1);
        bool yielded = pair.yielded;
        if (isSimpleVariableText(content)) {
            // Only a pair of the text itself loses an index suffix ("{a[1]}" names a).
            names.push_back(outermost && scope == Scope::TopLevel
                                ? content.substr(0, content.find('['))
                                : content);
            yielded = true;
        } else if (!yielded && !content.empty()) {
            yielded = addDottedNames(text, pair.open + 1, pair.close, partner, names);
        }
        if (!yielded) continue;
        if (outermost) {
            outer_yielded = true;
        } else {
            pairs.back().yielded = true;
        }
    }
    if (scope == Scope::BraceContent && !outer_yielded) {
        addDottedNames(text, 0, text.size(), partner, names);
    }
}

}  // namespace

bool isSimpleVariableText(std::string_view text) {
    const std::string_view trimmed = trimSpaces(text);
    if (trimmed.empty() || !isNameStart(trimmed.front())) return false;
    for (std::size_t i = 1; i < trimmed.size(); ++i) {
        if (!isSimpleVariableChar(trimmed[i])) return false;
    }
    return true;
}

void findVariableReferences(std::string_view text, std::vector<std::string_view>& names) {
    scanReferences(text, Scope::TopLevel, names);
}

void findNestedVariableReferences(std::string_view content, std::vector<std::string_view>& names) {
    scanReferences(content, Scope::BraceContent, names);
}

std::optional<int> integerPrefix(std::string_view text) {
    const std::string owned(text);
    const char* start = owned.c_str();
    char* stop = nullptr;
    errno = 0;
    const long value = std::strtol(start, &stop, 10);
    if (stop == start || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

bool isNestedPlaceholderName(std::string_view name) {
    constexpr std::string_view prefix = "__nested_";
    return name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix &&
           name.substr(name.size() - 2) == "__";
}

std::optional<int> nestedPlaceholderNumber(std::string_view name) {
    if (!isNestedPlaceholderName(name)) return std::nullopt;
    // The digits stand between "__nested_" and the closing "__".
    const std::string_view number = name.size() > 11 ? name.substr(9, name.size() - 11) : "";
    return integerPrefix(number);
}

}  // namespace detail

bool ExpressionParser::isSimpleVariable(const std::string& text) {
    return detail::isSimpleVariableText(text);
}

namespace {

std::set<std::string> toNameSet(const std::vector<std::string_view>& names) {
    return std::set<std::string>(names.begin(), names.end());
}

}  // namespace

std::set<std::string> ExpressionParser::extractVariableNames(const std::string& text) {
    std::vector<std::string_view> names;
    detail::findVariableReferences(text, names);
    return toNameSet(names);
}

std::set<std::string> ExpressionParser::extractVariablesWithNestedBraces(const std::string& text) {
    std::vector<std::string_view> names;
    detail::findNestedVariableReferences(text, names);
    return toNameSet(names);
}

}  // namespace kovra::core
