#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/bounded_regex.h>

#include "regex_syntax.h"

namespace kovra::core::detail {

// A pattern compiled into the automaton that libstdc++ builds from it, state
// for state where it matters (every quantifier its own loop, every clone of a
// counted repeat its own states), and matched by the depth-first search that
// libstdc++ runs: the same order of alternatives, the same count of empty
// passes through a loop, the same look-aheads run as searches of their own,
// the same groups (those a look-ahead set stay set). So it answers what
// std::regex answers, but its stack lives on the heap and every step counts
// against a bound: it takes the patterns whose meaning PCRE2 cannot give.
class BacktrackingProgram {
public:
    // Empty when the automaton would be larger than std::regex allows.
    static std::optional<BacktrackingProgram> build(const RegexSyntax& syntax);

    // `whole`: std::regex_match, else std::regex_search. `steps` bounds the
    // work; past it, or past the memory the search may hold, LimitExceeded.
    RegexOutcome run(bool whole, const std::string& text, std::vector<RegexSpan>* spans,
                     std::uint64_t steps) const;

    enum class Op : std::uint8_t {
        Repeat,
        GroupBegin,
        GroupEnd,
        LineBegin,
        LineEnd,
        WordBoundary,
        Lookahead,
        Match,
        Backref,
        Accept,
        Alternative,
        Dummy,
    };
    struct State {
        Op op = Op::Dummy;
        bool negative = false;  // lazy repeat, \B, (?!
        std::int32_t next = -1;
        std::int32_t alt = -1;
        // Group or back-reference number, byte set, or loop counter slot.
        std::int32_t arg = 0;
    };

private:
    class Builder;
    class Matcher;

    std::vector<State> states_;
    std::vector<ByteSet> sets_;
    std::int32_t start_ = 0;
    std::int32_t loops_ = 0;
    // Deepest nesting of look-aheads.
    std::int32_t looks_ = 0;
    std::int32_t groups_ = 1;
    bool icase_ = false;
    ByteSet word_;
    unsigned char lower_[256] = {};
};

}  // namespace kovra::core::detail
