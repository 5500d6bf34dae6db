#pragma once

#include <cstddef>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <kovra/core/export.h>

namespace kovra::core {

// Offsets of a group's first and one-past-last character in the matched text;
// {-1, -1} for a group that took no part in the match.
using RegexSpan = std::pair<int, int>;

enum class RegexOutcome {
    NoMatch,
    Match,
    // The match took more steps or memory than its bound allows (a pattern
    // with nested quantifiers on a long text, say). Counts as no match.
    LimitExceeded,
    // The text is longer than the engine this pattern needs can take.
    // Counts as no match.
    TextTooLong,
};

// Which engine matches a pattern. Both are bounded, and both answer what
// std::regex answers (but where std::regex would take longer than the bound).
enum class RegexEngine {
    // PCRE2, with match and memory limits.
    Pcre2,
    // A backtracking program that follows libstdc++'s own matching, for the
    // constructs where PCRE2 could part from it; texts up to 64 KiB
    // (kMaxRegexInput).
    Backtracking,
};

// Why an outcome that counts as no match was given up on, for log lines:
// "match limit exceeded" or "text too long for this pattern".
KOVRA_API const char* describeRegexOutcome(RegexOutcome outcome);

// Texts of at least `length` bytes (1024 unless set) match on a form of the
// pattern whose every step counts against the bound, so that the work of one
// match or one whole search stays in proportion to the text; shorter ones
// run on a quicker form. Both give the same results: a test can set 0 to
// compare them on short texts. Process-wide.
KOVRA_API void setBoundedRegexCountedFrom(std::size_t length);

// An ECMAScript pattern compiled once for bounded matching. std::regex stays
// the judge of which patterns are valid and what they mean: the pattern is
// compiled with guardedRegexCompile (same errors, same texts), then
// translated for PCRE2 when PCRE2 is known to give the same match and groups;
// the few constructs where the two could differ run on a backtracking
// program that follows std::regex's own matching (see RegexEngine). Every
// match comes back quickly, whatever the pattern and the text, and runs on
// no more stack than a short one. Copies share the compiled code; all
// members are safe to call from several threads at once.
class KOVRA_API BoundedRegex {
public:
    // Throws std::regex_error as guardedRegexCompile does, and
    // std::regex_error(error_complexity) for a pattern that no bounded engine
    // can run as written: syntax flags other than ECMAScript, icase, optimize
    // and collate, or groups and lookaheads nested more than 250 deep.
    explicit BoundedRegex(const std::string& pattern,
                          std::regex_constants::syntax_option_type flags =
                              std::regex_constants::ECMAScript);
    ~BoundedRegex();
    BoundedRegex(const BoundedRegex&);
    BoundedRegex& operator=(const BoundedRegex&);
    BoundedRegex(BoundedRegex&&) noexcept;
    BoundedRegex& operator=(BoundedRegex&&) noexcept;

    // The std::regex the pattern compiled to.
    const std::regex& regex() const;
    // Always true: every pattern that compiles is matched within a bound.
    bool bounded() const;
    RegexEngine engine() const;
    // Groups of a match, the whole match (group 0) included.
    std::size_t groupCount() const;

    // The whole text must match (std::regex_match). On a match `spans`, when
    // given, receives groupCount() spans.
    RegexOutcome match(const std::string& text, std::vector<RegexSpan>* spans = nullptr) const;
    // The leftmost match anywhere in the text (std::regex_search).
    RegexOutcome search(const std::string& text, std::vector<RegexSpan>* spans = nullptr) const;

    struct Code;

private:
    std::shared_ptr<const Code> code_;
};

}  // namespace kovra::core
