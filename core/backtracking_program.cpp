/*
 * Compiles a parsed pattern into a flat array of states linked by `next` and `alt` indices, then
 * matches text by a depth-first backtracking search over that array. Builder walks the RegexNode
 * tree, adding states and returning each construct's first and last state for its parent to link.
 * It then routes every link past Dummy states, and it fails once the state cap is reached. run()
 * makes one Matcher per call, which tries each start position (only 0 for a whole match) and keeps
 * pending choices and undo records on one heap stack of Frames. Every step is charged against a
 * budget, and the Exhausted thrown by spend or push becomes LimitExceeded. Look-aheads run as
 * nested searches on deeper Level slots, whose loop counters are voided by bumping a run number
 * rather than by clearing them.
 */
#include "backtracking_program.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace kovra::core::detail {
namespace {

// libstdc++ refuses patterns of more states than this (its own limit is
// 100,000 and counts the copies it throws away as well).
constexpr std::size_t kMaxStates = 200000;
// Entries the search may keep on its stack at once (20 bytes each).
constexpr std::size_t kMaxFrames = 2u << 20;

// Thrown by spend() and push() when the step budget or the frame cap runs out; caught only in
// run(), so it unwinds every nested search at once.
struct Exhausted {};

}  // namespace

using Op = BacktrackingProgram::Op;
using State = BacktrackingProgram::State;

// Builds the automaton the way libstdc++'s compiler does: the same states per
// construct, linked in the same way; dummies are linked past at the end.
class BacktrackingProgram::Builder {
public:
    explicit Builder(BacktrackingProgram& program) : program_(program) {}

    // The first and last state of a fragment; the last state's `next` stays -1 until a parent
    // links it.
    struct Seq {
        std::int32_t start;
        std::int32_t end;
    };

    // Every state is added before too_large_ is checked, because after overflow add() returns 0
    // and the links would point at the wrong state; group 0 wraps the whole body so the full match
    // is recorded like any capture.
    bool build(const RegexNode& root) {
        const std::int32_t begin = add(Op::GroupBegin, 0);
        const Seq body = node(root);
        const std::int32_t end = add(Op::GroupEnd, 0);
        const std::int32_t accept = add(Op::Accept);
        if (too_large_) return false;
        link(begin, body.start);
        link(body.end, end);
        link(end, accept);
        program_.start_ = begin;
        skipDummies();
        return true;
    }

private:
    // Once the cap is hit, this and every later call returns 0 and link() does nothing, so the
    // half-built array is simply discarded by build().
    std::int32_t add(Op op, std::int32_t arg = 0, bool negative = false) {
        if (program_.states_.size() >= kMaxStates) {
            too_large_ = true;
            return 0;
        }
        State state;
        state.op = op;
        state.arg = arg;
        state.negative = negative;
        program_.states_.push_back(state);
        return static_cast<std::int32_t>(program_.states_.size() - 1);
    }

    void link(std::int32_t from, std::int32_t to) {
        if (!too_large_) program_.states_[static_cast<std::size_t>(from)].next = to;
    }

    // Equal byte sets share one index, found by a linear scan over the sets made so far.
    std::int32_t set(const ByteSet& bytes) {
        auto& sets = program_.sets_;
        const auto found = std::find(sets.begin(), sets.end(), bytes);
        if (found != sets.end()) return static_cast<std::int32_t>(found - sets.begin());
        sets.push_back(bytes);
        return static_cast<std::int32_t>(sets.size() - 1);
    }

    // Each Repeat state gets the next counter slot, so loops_ ends as the number of slots the
    // Matcher sizes its counters by; the lazy flag is kept in `negative`, `alt` enters the body
    // and `next` (the exit) is linked by the caller.
    std::int32_t loop(Op op, bool lazy, std::int32_t alt) {
        const std::int32_t id = add(op, program_.loops_++, lazy);
        if (!too_large_) program_.states_[static_cast<std::size_t>(id)].alt = alt;
        return id;
    }

    void append(Seq& seq, const Seq& more) {
        link(seq.end, more.start);
        seq.end = more.end;
    }

    Seq single(std::int32_t id) { return {id, id}; }

    // After overflow it returns {0, 0} without recursing further; those results are never used,
    // since build() fails.
    Seq node(const RegexNode& n) {
        if (too_large_) return {0, 0};
        switch (n.kind) {
            case RegexNode::Kind::Empty:
                return single(add(Op::Dummy));
            case RegexNode::Kind::Bytes:
                return single(add(Op::Match, set(n.bytes)));
            case RegexNode::Kind::Backref:
                return single(add(Op::Backref, n.number));
            case RegexNode::Kind::LineBegin:
                return single(add(Op::LineBegin));
            case RegexNode::Kind::LineEnd:
                return single(add(Op::LineEnd));
            case RegexNode::Kind::WordBoundary:
                return single(add(Op::WordBoundary, 0, n.negative));
            // looking_ is the current nesting and looks_ keeps its maximum, so the Matcher has one
            // Level per depth; for example, a look-ahead inside another gives looks_ 2. The body
            // ends in an Accept of its own so the inner search stops there.
            case RegexNode::Kind::Lookahead: {
                program_.looks_ = std::max(program_.looks_, ++looking_);
                const Seq body = node(n.children.front());
                --looking_;
                const std::int32_t accept = add(Op::Accept);
                link(body.end, accept);
                const std::int32_t look = add(Op::Lookahead, 0, n.negative);
                if (!too_large_) program_.states_[static_cast<std::size_t>(look)].alt = body.start;
                return single(look);
            }
            case RegexNode::Kind::Group: {
                // Number 0 marks a group that captures nothing, so only a Dummy head is added.
                if (n.number == 0) {
                    Seq seq = single(add(Op::Dummy));
                    append(seq, node(n.children.front()));
                    return seq;
                }
                Seq seq = single(add(Op::GroupBegin, n.number));
                append(seq, node(n.children.front()));
                append(seq, single(add(Op::GroupEnd, n.number)));
                return seq;
            }
            case RegexNode::Kind::Sequence: {
                Seq seq = node(n.children.front());
                for (std::size_t i = 1; i < n.children.size(); ++i) append(seq, node(n.children[i]));
                return seq;
            }
            // For a|b|c, the first pass makes a choice with alt a and next b, and the second makes
            // a choice with alt set to that first choice and next c. Since Alternative follows alt
            // first and saves next, the order tried is a, b, c.
            case RegexNode::Kind::Alternation: {
                // Left to right, each choice tried before the ones after it.
                Seq first = node(n.children.front());
                for (std::size_t i = 1; i < n.children.size(); ++i) {
                    const Seq second = node(n.children[i]);
                    const std::int32_t end = add(Op::Dummy);
                    link(first.end, end);
                    link(second.end, end);
                    const std::int32_t choice = add(Op::Alternative);
                    if (!too_large_) {
                        State& state = program_.states_[static_cast<std::size_t>(choice)];
                        state.alt = first.start;
                        state.next = second.start;
                    }
                    first = {choice, end};
                }
                return first;
            }
            case RegexNode::Kind::Repeat:
                return repeat(n);
        }
        return single(add(Op::Dummy));
    }

    // In each shape the Repeat state's `alt` enters the body and its `next` is the exit. For '?'
    // the body leads to the end rather than back to the Repeat, so it passes at most once.
    Seq repeat(const RegexNode& n) {
        const RegexNode& child = n.children.front();
        switch (n.quantifier) {
            case '*': {
                const Seq body = node(child);
                const std::int32_t again = loop(Op::Repeat, n.lazy, body.start);
                link(body.end, again);
                return single(again);
            }
            case '+': {
                // The first pass and the loops run through the same states.
                const Seq body = node(child);
                const std::int32_t again = loop(Op::Repeat, n.lazy, body.start);
                link(body.end, again);
                return {body.start, again};
            }
            case '?': {
                const Seq body = node(child);
                const std::int32_t end = add(Op::Dummy);
                const std::int32_t maybe = loop(Op::Repeat, n.lazy, body.start);
                link(maybe, end);
                link(body.end, end);
                return {maybe, end};
            }
            default:
                break;
        }
        // {min}, {min,} and {min,max}: a copy of the child for every pass.
        Seq seq = single(add(Op::Dummy));
        for (unsigned long i = 0; i < n.min && !too_large_; ++i) append(seq, node(child));
        if (n.unbounded) {
            const Seq body = node(child);
            const std::int32_t again = loop(Op::Repeat, n.lazy, body.start);
            link(body.end, again);
            append(seq, single(again));
            return seq;
        }
        const std::int32_t end = add(Op::Dummy);
        for (unsigned long i = n.min; i < n.max && !too_large_; ++i) {
            const Seq body = node(child);
            const std::int32_t maybe = loop(Op::Repeat, n.lazy, body.start);
            link(maybe, end);
            link(seq.end, maybe);
            seq.end = body.end;
        }
        append(seq, single(end));
        return seq;
    }

    // Rewrites every link and the start to the first non-Dummy state on its chain (a chain ending
    // in -1 yields -1), so the matcher never steps on a Dummy; the Dummy states stay in the array
    // unreached.
    void skipDummies() {
        auto& states = program_.states_;
        const auto past = [&](std::int32_t id) {
            while (id >= 0 && states[static_cast<std::size_t>(id)].op == Op::Dummy)
                id = states[static_cast<std::size_t>(id)].next;
            return id;
        };
        for (State& state : states) {
            state.next = past(state.next);
            state.alt = past(state.alt);
        }
        program_.start_ = past(program_.start_);
    }

    BacktrackingProgram& program_;
    bool too_large_ = false;
    std::int32_t looking_ = 0;
};

// groups_ counts group 0, the whole match, on top of the captures; `lower` is the table that
// caseless back-references compare through.
std::optional<BacktrackingProgram> BacktrackingProgram::build(const RegexSyntax& syntax) {
    BacktrackingProgram program;
    program.groups_ = syntax.captures + 1;
    program.icase_ = syntax.icase;
    program.word_ = syntax.word;
    std::memcpy(program.lower_, syntax.lower, sizeof program.lower_);
    if (!Builder(program).build(syntax.root)) return std::nullopt;
    program.states_.shrink_to_fit();
    return program;
}

namespace {

// `matched` tells an unset group from one set to an empty span; the positions are -1 until set.
struct Group {
    std::int32_t first = -1;
    std::int32_t second = -1;
    bool matched = false;
};

// `at` is where the loop last passed and `count` how often it passed there. A counter whose `run`
// differs from its Level's counts as zero, so a fresh look-ahead needs no clearing.
struct Counter {
    std::int32_t at = 0;
    std::int32_t count = 0;
    std::uint32_t run = 0;  // counters of another run read as zero
};

enum class Step : std::uint8_t {
    Visit,           // a: state, b: position; a choice not taken yet
    LoopAgain,       // a: state, b: position; a lazy loop's pass, once its exit has failed
    RestoreFirst,    // a: group, b: first
    RestoreGroup,    // a: group, b: first, c: second, d: matched
    RestoreCounter,  // a: slot, b: at, c: count, d: run
    LowerCounter,    // a: slot
};

// The meaning of a to d depends on `step`, as listed above.
struct Frame {
    Step step;
    std::int32_t a;
    std::int32_t b;
    std::int32_t c;
    std::int32_t d;
};

}  // namespace

// One call of run(): the stack, the groups and the loop counters of the
// search and of every look-ahead it runs, each look-ahead one level deeper.
class BacktrackingProgram::Matcher {
public:
    // The text is read as unsigned bytes to index the 256-entry tables; every Level and its
    // counters are sized once here and reused by later attempts.
    Matcher(const BacktrackingProgram& program, const std::string& text, std::uint64_t steps)
        : p_(program), text_(reinterpret_cast<const unsigned char*>(text.data())),
          end_(static_cast<std::int32_t>(text.size())), steps_(steps),
          levels_(static_cast<std::size_t>(program.looks_) + 1) {
        for (Level& level : levels_) level.counters.resize(static_cast<std::size_t>(p_.loops_));
    }

    // The first match of an attempt that starts at `begin`.
    bool attempt(std::int32_t begin, bool exact) {
        // prev_avail_ records that text lies before this attempt's start, so ^ fails there.
        // Counters need no reset, since a failed attempt pops every RestoreCounter and
        // LowerCounter frame it pushed.
        prev_avail_ = begin > 0;
        levels_.front().groups.assign(static_cast<std::size_t>(p_.groups_), Group{});
        return search(0, begin, p_.start_, exact);
    }

    const std::vector<Group>& groups() const { return levels_.front().groups; }

private:
    struct Level {
        std::vector<Group> groups;
        std::vector<Counter> counters;
        std::uint32_t run = 0;
    };

    // The budget is shared by every attempt and look-ahead of one run() call.
    void spend(std::uint64_t steps) {
        if (steps > steps_) throw Exhausted{};
        steps_ -= steps;
    }

    // The cap is 2u << 20 = 2,097,152 frames, all searches together.
    void push(Step step, std::int32_t a, std::int32_t b = 0, std::int32_t c = 0, std::int32_t d = 0) {
        if (stack_.size() >= kMaxFrames) throw Exhausted{};
        stack_.push_back(Frame{step, a, b, c, d});
    }

    bool isWord(std::int32_t at) const { return p_.word_[text_[at]]; }

    // A boundary lies where exactly one side is a word byte, and the end of the text counts as a
    // non-word side. In "ab c" at 2, b is a word byte and the space is not, so this is true.
    bool wordBoundary(std::int32_t at, std::int32_t begin) const {
        const bool left = (at != begin || prev_avail_) && at > 0 && isWord(at - 1);
        const bool right = at != end_ && isWord(at);
        return left != right;
    }

    // The span to compare must be exactly as long as the group; the caller clips `last` to the end
    // of the text, so a group longer than the remaining text fails here.
    bool sameText(const Group& group, std::int32_t at, std::int32_t last) const {
        const std::int32_t length = group.second - group.first;
        if (length < 0 || last - at != length) return false;
        for (std::int32_t i = 0; i < length; ++i) {
            const unsigned char expected = text_[group.first + i];
            const unsigned char actual = text_[at + i];
            if (expected == actual) continue;
            if (!p_.icase_ || p_.lower_[expected] != p_.lower_[actual]) return false;
        }
        return true;
    }

    // Whether a loop may pass once more at this place: not when it has
    // already passed twice here without moving on.
    static bool mayLoop(const Level& here, const State& state, std::int32_t at) {
        const Counter& counter = here.counters[static_cast<std::size_t>(state.arg)];
        const bool fresh = counter.run != here.run || counter.count == 0;
        return fresh || counter.at != at || counter.count < 2;
    }

    // Counts the pass that mayLoop allowed, to be taken back on the way back.
    void countLoop(Level& here, const State& state, std::int32_t at) {
        Counter& counter = here.counters[static_cast<std::size_t>(state.arg)];
        const bool fresh = counter.run != here.run || counter.count == 0;
        if (fresh || counter.at != at) {
            push(Step::RestoreCounter, state.arg, counter.at, fresh ? 0 : counter.count,
                 static_cast<std::int32_t>(counter.run));
            counter = Counter{at, 1, here.run};
        } else {
            push(Step::LowerCounter, state.arg);
            ++counter.count;
        }
    }

    // Depth-first from `start` at `begin` on level `depth`; true on the first
    // accepting state reached (at the end of the text when `exact`), whose
    // groups are then left in the level. Choices not taken yet wait on the
    // stack with their position, among the changes to take back on the way
    // back to them; a state with one way on is followed without the stack.
    bool search(std::size_t depth, std::int32_t begin, std::int32_t start, bool exact) {
        const std::size_t base = stack_.size();
        std::int32_t at = begin;
        std::int32_t id = start;
        while (true) {
            while (id < 0) {
                if (stack_.size() == base) return false;
                spend(1);
                const Frame frame = stack_.back();
                stack_.pop_back();
                Level& here = levels_[depth];
                switch (frame.step) {
                    case Step::Visit:
                        id = frame.a;
                        at = frame.b;
                        break;
                    // The lazy loop's exit has failed: one more pass is taken from the saved
                    // position if mayLoop allows; if not, id stays -1 and popping goes on.
                    case Step::LoopAgain: {
                        const State& state = p_.states_[static_cast<std::size_t>(frame.a)];
                        at = frame.b;
                        if (mayLoop(here, state, at)) {
                            countLoop(here, state, at);
                            id = state.alt;
                        }
                        break;
                    }
                    case Step::RestoreFirst:
                        here.groups[static_cast<std::size_t>(frame.a)].first = frame.b;
                        break;
                    case Step::RestoreGroup:
                        here.groups[static_cast<std::size_t>(frame.a)] = Group{frame.b, frame.c, frame.d != 0};
                        break;
                    case Step::RestoreCounter:
                        here.counters[static_cast<std::size_t>(frame.a)] =
                            Counter{frame.b, frame.c, static_cast<std::uint32_t>(frame.d)};
                        break;
                    case Step::LowerCounter:
                        --here.counters[static_cast<std::size_t>(frame.a)].count;
                        break;
                }
            }
            spend(1);
            const State& state = p_.states_[static_cast<std::size_t>(id)];
            Level& here = levels_[depth];
            switch (state.op) {
                // Greedy: the exit is saved before the counter's undo frame is pushed, so the
                // counter is rolled back before the exit is tried.
                case Op::Repeat:
                    if (state.negative) {
                        // Lazy: out first, one more pass when that fails.
                        push(Step::LoopAgain, id, at);
                        id = state.next;
                    } else if (mayLoop(here, state, at)) {
                        push(Step::Visit, state.next, at);
                        countLoop(here, state, at);
                        id = state.alt;
                    } else {
                        id = state.next;
                    }
                    break;
                // Only `first` needs saving here, as GroupEnd saves the whole group when it sets
                // `second`.
                case Op::GroupBegin: {
                    Group& group = here.groups[static_cast<std::size_t>(state.arg)];
                    push(Step::RestoreFirst, state.arg, group.first);
                    group.first = at;
                    id = state.next;
                    break;
                }
                case Op::GroupEnd: {
                    Group& group = here.groups[static_cast<std::size_t>(state.arg)];
                    push(Step::RestoreGroup, state.arg, group.first, group.second, group.matched);
                    group.second = at;
                    group.matched = true;
                    id = state.next;
                    break;
                }
                // Matches only at the search's own start and only when no text lies before the
                // attempt; it never matches after a newline.
                case Op::LineBegin:
                    id = at == begin && !prev_avail_ ? state.next : -1;
                    break;
                case Op::LineEnd:
                    id = at == end_ ? state.next : -1;
                    break;
                case Op::WordBoundary:
                    id = wordBoundary(at, begin) != state.negative ? state.next : -1;
                    break;
                case Op::Lookahead:
                    id = lookahead(depth, at, state) != state.negative ? state.next : -1;
                    break;
                case Op::Match:
                    if (at != end_ && p_.sets_[static_cast<std::size_t>(state.arg)][text_[at]]) {
                        ++at;
                        id = state.next;
                    } else {
                        id = -1;
                    }
                    break;
                // An unset group fails the path; a matched one costs a step per byte on top of the
                // state's own step.
                case Op::Backref: {
                    const Group group = here.groups[static_cast<std::size_t>(state.arg)];
                    id = -1;
                    if (!group.matched) break;
                    const std::int32_t length = std::max(group.second - group.first, 0);
                    const std::int32_t last = std::min(at + length, end_);
                    if (!sameText(group, at, last)) break;
                    spend(static_cast<std::uint64_t>(length));
                    at = last;
                    id = state.next;
                    break;
                }
                // When `exact`, an Accept short of the end is a failure like any other and the
                // search backtracks. On success the stack is cut back to `base`, which drops
                // pending choices and undo frames, so the groups keep their matched values.
                case Op::Accept:
                    if (exact && at != end_) {
                        id = -1;
                        break;
                    }
                    stack_.resize(base);
                    return true;
                case Op::Alternative:
                    push(Step::Visit, state.next, at);
                    id = state.alt;
                    break;
                case Op::Dummy:
                    id = state.next;
                    break;
            }
        }
    }

    // A look-ahead is a search of its own from where it stands, with loop
    // counters of its own and a copy of the groups; the groups it set stay
    // set when it finds a match, whether it is negative or not.
    bool lookahead(std::size_t depth, std::int32_t at, const State& state) {
        // The copy of the groups costs their count plus one in steps; bumping inner.run voids
        // every counter of that level.
        Level& inner = levels_[depth + 1];
        std::vector<Group>& groups = levels_[depth].groups;
        spend(groups.size() + 1);
        inner.groups = groups;
        ++inner.run;
        // The inner search leaves the stack at its own base whether it succeeds or fails, so the
        // outer search's frames stay intact; a negative look-ahead only inverts this result in
        // search().
        if (!search(depth + 1, at, state.alt, false)) return false;
        const std::vector<Group>& found = inner.groups;
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (found[g].matched) groups[g] = found[g];
        return true;
    }

    const BacktrackingProgram& p_;
    const unsigned char* text_;
    const std::int32_t end_;
    std::uint64_t steps_;
    bool prev_avail_ = false;
    std::vector<Frame> stack_;
    // One per look-ahead depth, made once: look-aheads reuse them.
    std::vector<Level> levels_;
};

// Text longer than INT_MAX / 2 is refused before any work.
RegexOutcome BacktrackingProgram::run(bool whole, const std::string& text, std::vector<RegexSpan>* spans,
                                      std::uint64_t steps) const {
    if (text.size() > static_cast<std::size_t>(INT_MAX) / 2) return RegexOutcome::TextTooLong;
    Matcher matcher(*this, text, steps);
    const auto end = static_cast<std::int32_t>(text.size());
    bool matched = false;
    try {
        if (whole) {
            matched = matcher.attempt(0, true);
        } else {
            // Tries every start from 0 to the end inclusive, so an empty match at the end is
            // found. With "xab" and pattern ab, the attempt at 0 fails and the attempt at 1
            // matches.
            for (std::int32_t begin = 0; begin <= end && !matched; ++begin) matched = matcher.attempt(begin, false);
        }
    } catch (const Exhausted&) {
        return RegexOutcome::LimitExceeded;
    }
    if (!matched) return RegexOutcome::NoMatch;
    // Group 0 holds the whole match, and each unmatched group is reported as {-1, -1}.
    if (spans) {
        const std::vector<Group>& groups = matcher.groups();
        spans->resize(groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g)
            (*spans)[g] = groups[g].matched ? RegexSpan{groups[g].first, groups[g].second} : RegexSpan{-1, -1};
    }
    return RegexOutcome::Match;
}

}  // namespace kovra::core::detail
