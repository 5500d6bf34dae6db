#pragma once

// What the bounded-matching tests compare.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/regex/bounded_regex.h>

namespace regex_test {

// The groups of a std::regex match as bounded matching gives them.
inline std::vector<kovra::core::RegexSpan> spansOf(const std::smatch& match, const std::string& text) {
    std::vector<kovra::core::RegexSpan> spans;
    for (const auto& group : match)
        spans.push_back(group.matched ? kovra::core::RegexSpan(static_cast<int>(group.first - text.begin()),
                                                               static_cast<int>(group.second - text.begin()))
                                      : kovra::core::RegexSpan(-1, -1));
    return spans;
}

// Whole matches and searches of every text, with and without icase: the same
// outcome and the same groups as std::regex.
inline void expectSameAsStdRegex(const std::string& pattern, const std::vector<std::string>& texts) {
    using kovra::core::RegexOutcome;
    for (const bool icase : {false, true}) {
        auto flags = std::regex::ECMAScript;
        if (icase) flags |= std::regex::icase;
        const std::regex judge(pattern, flags);
        const kovra::core::BoundedRegex bounded(pattern, flags);
        for (const std::string& text : texts) {
            for (const bool whole : {true, false}) {
                std::smatch expected;
                const bool matched = whole ? std::regex_match(text, expected, judge)
                                           : std::regex_search(text, expected, judge);
                std::vector<kovra::core::RegexSpan> spans;
                const RegexOutcome outcome = whole ? bounded.match(text, &spans) : bounded.search(text, &spans);
                const std::string where = pattern + (icase ? " icase" : "") + (whole ? " match '" : " search '") +
                                          text + "'";
                ASSERT_EQ(outcome, matched ? RegexOutcome::Match : RegexOutcome::NoMatch) << where;
                if (matched) {
                    EXPECT_EQ(spans, spansOf(expected, text)) << where;
                }
            }
        }
    }
}

// One answer a pattern must give: the spans of a whole match or a search of
// the text, none for no match.
struct Answer {
    const char* pattern;
    bool whole;
    const char* text;
    std::vector<kovra::core::RegexSpan> spans;
};

inline void expectAnswers(const std::vector<Answer>& answers) {
    using kovra::core::RegexOutcome;
    for (const Answer& answer : answers) {
        const kovra::core::BoundedRegex bounded(answer.pattern);
        const std::string text = answer.text;
        std::vector<kovra::core::RegexSpan> spans;
        const RegexOutcome outcome = answer.whole ? bounded.match(text, &spans) : bounded.search(text, &spans);
        const std::string where = std::string(answer.pattern) + (answer.whole ? " match '" : " search '") + text + "'";
        EXPECT_EQ(outcome, answer.spans.empty() ? RegexOutcome::NoMatch : RegexOutcome::Match) << where;
        if (outcome == RegexOutcome::Match) {
            EXPECT_EQ(spans, answer.spans) << where;
        }
    }
}

}  // namespace regex_test
