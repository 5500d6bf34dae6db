/*
 * Splits a name into words and joins words back into a name, for camel case and snake case. The
 * boundaries come from split_rules, which reports each word as a half-open byte range of the
 * input. Joining hands each part to split_rules' appender with a flag marking the first part, so
 * the first word can be written differently from the rest.
 */
#include <kovra/functors/case_split.h>

#include <kovra/core/string_utils.h>

#include "split_rules.h"

namespace kovra::functors {

std::vector<std::string> SplitCamelCaseFunctor::splitStringToParts(const std::string& text) const {
    std::vector<std::string> parts;
    parts.reserve(4);  // most names have a few words
    // The callback receives [begin, end) offsets into text, so the length of each part is end -
    // begin.
    split_rules::camelCaseParts(text, [&](std::size_t begin, std::size_t end) {
        parts.emplace_back(text, begin, end - begin);
    });
    return parts;
}

std::string SplitCamelCaseFunctor::combinePartsToString(const std::vector<std::string>& parts) const {
    std::string text;
    // i == 0 marks the first part. An empty parts vector yields an empty string.
    for (std::size_t i = 0; i < parts.size(); ++i) split_rules::appendCamelPart(text, parts[i], i == 0);
    return text;
}

std::vector<std::string> SplitSnakeCaseFunctor::splitStringToParts(const std::string& text) const {
    std::vector<std::string> parts;
    // Same range callback as the camel split, but without reserving space ahead.
    split_rules::snakeCaseParts(text, [&](std::size_t begin, std::size_t end) {
        parts.emplace_back(text, begin, end - begin);
    });
    return parts;
}

std::string SplitSnakeCaseFunctor::combinePartsToString(const std::vector<std::string>& parts) const {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) split_rules::appendSnakePart(text, parts[i], i == 0);
    return text;
}

}  // namespace kovra::functors
