#pragma once

#include <cstddef>
#include <cstdint>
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
    // with nested quantifiers on a text it almost matches, say), or the
    // resolver call it belongs to has spent its steps on patterns already.
    // Counts as no match.
    LimitExceeded,
    // The text is longer than a match can report (2 GiB). Counts as no match.
    TextTooLong,
};

// Why an outcome that counts as no match was given up on, for log lines:
// "match limit exceeded" or "text too long for this pattern".
KOVRA_API const char* describeRegexOutcome(RegexOutcome outcome);

// An ECMAScript pattern compiled once for bounded matching. std::regex stays
// the judge of which patterns are valid and of what each atom means: the
// pattern is compiled by std::regex (same errors, same texts), then written
// out for PCRE2 with every atom as the byte set std::regex gives it, and runs
// on PCRE2. Its answers are std::regex's, but for the two places where
// libstdc++ parts from ECMAScript, where they are ECMAScript's (and
// JavaScript's): a group set inside a lookahead that then failed is unset,
// and '^', '\b' and '\B' inside a lookahead see the text before it.
//
// A match or search gives up (LimitExceeded) after a count of steps of the
// engine, never after a time: 50 million, and 20 more a byte of text, or
// only its first 10,000 once the resolver call it runs in has spent its 300
// million. The same pattern and text thus get the same answer on every
// machine, at any load, in any build (given the same PCRE2 release, whose
// count of steps is its own). No pattern runs or compiles on more of
// the caller's stack than a short one. Copies share the compiled code; all
// members are safe to call from several threads at once.
class KOVRA_API BoundedRegex {
public:
    // Throws std::regex_error as std::regex does (and error_badbrace or
    // error_backref for a count or back-reference of more than nine digits,
    // which std::regex would overflow on), and
    // std::regex_error(error_complexity) for a pattern that PCRE2 cannot run
    // as written: syntax flags other than ECMAScript, icase, optimize and
    // collate, groups and lookaheads nested more than 250 deep, a compiled
    // form larger than PCRE2 takes (64 KiB: about 1,800 alternatives of '.',
    // 13,000 of one character, or a group of one character repeated 6,551
    // times, each repeat of a group being written out), a range of counts
    // whose upper count is above 65,535 while its lower one is not, or a
    // back-reference under icase in a global locale that folds case other
    // than the classic one does.
    explicit BoundedRegex(const std::string& pattern,
                          std::regex_constants::syntax_option_type flags =
                              std::regex_constants::ECMAScript);
    ~BoundedRegex();
    BoundedRegex(const BoundedRegex&);
    BoundedRegex& operator=(const BoundedRegex&);
    BoundedRegex(BoundedRegex&&) noexcept;
    BoundedRegex& operator=(BoundedRegex&&) noexcept;

    // Groups of a match, the whole match (group 0) included.
    std::size_t groupCount() const;

    // The whole text must match (std::regex_match). On a match `spans`, when
    // given, receives groupCount() spans.
    RegexOutcome match(const std::string& text, std::vector<RegexSpan>* spans = nullptr) const;
    // The leftmost match anywhere in the text (std::regex_search).
    RegexOutcome search(const std::string& text, std::vector<RegexSpan>* spans = nullptr) const;
    // A search that may take `steps` steps of the engine in place of the
    // usual bound: for texts known to be short (a file name), where a sound
    // pattern needs few. The resolver call's share still applies.
    RegexOutcome searchWithin(const std::string& text, std::uint32_t steps,
                              std::vector<RegexSpan>* spans = nullptr) const;

    struct Code;

private:
    std::shared_ptr<const Code> code_;
};

}  // namespace kovra::core
