#include <kovra/regex/bounded_regex.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <locale>
#include <mutex>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "../core/ascii_case.h"
#include "compile_stack.h"
#include "private_stack.h"
#include "regex_guard.h"
#include "regex_syntax.h"
#include "regex_translation.h"
#include "search_budget.h"
#include "step_bounds.h"
#include "test_seam.h"

namespace kovra::core {
namespace {

// Memory of the interpreter's backtracking frames, in KiB, and the largest
// JIT stack; the interpreter takes over, under the same step limit, when the
// JIT stack runs out. Both depend on the pattern and the text alone.
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 64 * 1024 * 1024;
// Levels of parentheses PCRE2 takes: those of the deepest accepted pattern,
// with a group around each of its repeats, and the few the modes add.
constexpr std::uint32_t kParensNestLimit = 2 * detail::kMaxRegexNesting + 16;
// Each round past the first takes this many times the steps of the one
// before it, the last one the search's whole allowance.
constexpr std::uint64_t kRoundGrowth = 4;

enum Mode { kSearch = 0, kWhole = 1 };

// Match data, limits and JIT stack of one thread, made on first use, and
// the budget of the resolver call the thread is in: a search reads both at
// one look-up of the thread's state.
struct ThreadMatchState {
    detail::CallBudget budget;
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;

    ~ThreadMatchState() {
        if (data) pcre2_match_data_free(data);
        if (context) pcre2_match_context_free(context);
        if (stack) pcre2_jit_stack_free(stack);
    }

    void prepare(std::uint32_t groups) {
        if (!context) {
            context = pcre2_match_context_create(nullptr);
            if (!context) throw std::bad_alloc();
            // Without a stack of its own the JIT runs on its small default
            // one, and the interpreter takes over where that runs out.
            stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
            if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
            pcre2_set_heap_limit(context, kHeapLimitKiB);
        }
        if (pairs < groups) {
            pcre2_match_data* grown = pcre2_match_data_create(groups, nullptr);
            if (!grown) throw std::bad_alloc();
            if (data) pcre2_match_data_free(data);
            data = grown;
            pairs = groups;
        }
    }
};

// The thread's state, read through a plain pointer: one look-up of a
// thread-local per search, where an object with a destructor would take
// several. The owner frees the state when the thread ends.
thread_local ThreadMatchState* thread_state = nullptr;

struct ThreadStateOwner {
    ThreadMatchState* state = nullptr;
    ~ThreadStateOwner() {
        delete state;
        thread_state = nullptr;
    }
};

ThreadMatchState& makeThreadState() {
    thread_local ThreadStateOwner owner;
    if (!owner.state) owner.state = new ThreadMatchState;
    thread_state = owner.state;
    return *owner.state;
}

ThreadMatchState& threadState() {
    ThreadMatchState* state = thread_state;
    return state ? *state : makeThreadState();
}

std::uint32_t stepsFor(std::size_t length) {
    const std::uint64_t steps =
        detail::kSearchSteps + std::uint64_t{detail::kSearchStepsPerByte} * static_cast<std::uint64_t>(length);
    return steps > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(steps);
}

// From this length on a text runs on the counted form alone.
std::size_t countedFrom() {
    const detail::RegexTestSeam* seam = detail::regexTestSeam();
    return seam ? seam->counted_from.load(std::memory_order_relaxed) : detail::kCountedFormFrom;
}

const pcre2_compile_context* compileContext() {
    static const pcre2_compile_context* const context = [] {
        pcre2_compile_context* made = pcre2_compile_context_create(nullptr);
        if (made) pcre2_set_parens_nest_limit(made, kParensNestLimit);
        return made;
    }();
    return context;
}

// Both modes are anchored: a search is one match that skips a shortest
// prefix first (\K starts the match after it), so that one match limit
// covers every start position together. PCRE2's own scan for where a match
// can start never runs, and with it a bug of PCRE2 10.42's JIT, fixed in
// 10.43, that misses matches such as "(a|)(a*)a" in "a" (the PCRE2 project's
// issue 336).
pcre2_code* compileMode(const std::string& translated, bool caseless, Mode mode, bool counted) {
    // The group around the pattern keeps its alternatives inside and adds no
    // capture. The counted form skips the prefix one group pass at a time.
    const char* prefix = counted ? "\\A(?s:(?:.)*?)\\K(?:" : "\\A(?s:.*?)\\K(?:";
    const std::string text = mode == kWhole ? "(?:" + translated + ")\\z" : prefix + translated + ")";
    std::uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C |
                            PCRE2_ALLOW_EMPTY_CLASS | PCRE2_ANCHORED;
    if (caseless) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2 reads its compile context without changing it.
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error, &offset,
                         const_cast<pcre2_compile_context*>(compileContext()));
}

// One compiled PCRE2 program, JIT-compiled on first use; without JIT (a
// failed JIT compile) the interpreter runs it under the same limits.
struct Pcre2Program {
    pcre2_code* code = nullptr;
    mutable std::once_flag jit_once;
    // Set once the JIT compile is done: a match then skips call_once, whose
    // every call sets thread-locals.
    mutable std::atomic<bool> jit_done{false};
    // Whether the JIT compile succeeded (read once jit_done is seen): the
    // JIT code is then called without pcre2_match's checks of its arguments,
    // which are the same on every call.
    mutable bool jit_ok = false;

    Pcre2Program() = default;
    Pcre2Program(const Pcre2Program&) = delete;
    Pcre2Program& operator=(const Pcre2Program&) = delete;
    ~Pcre2Program() {
        if (code) pcre2_code_free(code);
    }
    pcre2_code* prepared() const {
        if (!jit_done.load(std::memory_order_acquire)) {
            std::call_once(jit_once, [&] { jit_ok = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0; });
            jit_done.store(true, std::memory_order_release);
        }
        return code;
    }
};

bool gaveUpOnSteps(int rc) { return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT; }

int runProgram(const Pcre2Program& program, const std::string& text, ThreadMatchState& state, std::uint32_t steps) {
    pcre2_code* const code = program.code;
    pcre2_set_match_limit(state.context, steps);
    pcre2_set_depth_limit(state.context, steps);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const int rc = program.jit_ok ? pcre2_jit_match(code, subject, text.size(), 0, 0, state.data, state.context)
                                  : pcre2_match(code, subject, text.size(), 0, 0, state.data, state.context);
    if (rc != PCRE2_ERROR_JIT_STACKLIMIT) return rc;
    return pcre2_match(code, subject, text.size(), 0, PCRE2_NO_JIT, state.data, state.context);
}

}  // namespace

detail::CallBudget& detail::callBudget() { return threadState().budget; }

struct BoundedRegex::Code {
    std::size_t groups = 1;
    bool caseless = false;
    // The pattern as given and the locale it was read in, for the counted
    // form, made when a long text first comes.
    std::string pattern;
    std::regex_constants::syntax_option_type flags = std::regex_constants::ECMAScript;
    std::locale locale;
    // A pattern of letters, digits, '_' and '-' only matches a whole text
    // that is the same string (ASCII letters folded when caseless, in the
    // classic locale): no engine needs to run for it. Empty for every other
    // pattern; lower-cased when caseless.
    std::string literal_text;
    Pcre2Program quick[2];
    mutable Pcre2Program counted[2];
    mutable std::once_flag counted_once[2];

    Code() = default;
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;

    // Reads, translates and compiles the pattern. `eager`: a pattern that
    // compiles on a private stack makes every form and its JIT code there, so
    // that no compiler recurses over it on the caller's stack later.
    void build(const std::string& text, std::regex_constants::syntax_option_type syntax_flags, bool eager);
    void compileCounted(Mode mode, const detail::RegexSyntax& syntax) const;

    // The counted form, made when first needed. Should it not compile (a
    // long fixed repeat grown too large as a group), the quick one stands in.
    const Pcre2Program& countedProgram(Mode mode) const {
        std::call_once(counted_once[mode], [&] {
            const auto syntax = detail::parseRegexSyntax(pattern, flags, locale);
            if (syntax) compileCounted(mode, *syntax);
        });
        return counted[mode].code ? counted[mode] : quick[mode];
    }

    RegexOutcome run(Mode mode, const std::string& text, std::vector<RegexSpan>* spans, std::uint32_t limit) const;
    int furtherRounds(Mode mode, const std::string& text, ThreadMatchState& state, std::uint32_t first,
                      std::uint32_t limit) const;
    RegexOutcome runLiteral(const std::string& text, std::vector<RegexSpan>* spans) const;
};

void BoundedRegex::Code::build(const std::string& text, std::regex_constants::syntax_option_type syntax_flags,
                               bool eager) {
    const std::regex judge = guardedRegexCompile(text, syntax_flags);
    groups = judge.mark_count() + 1;
    caseless = (syntax_flags & std::regex_constants::icase) != 0;
    pattern = text;
    flags = syntax_flags;
    locale = judge.getloc();
    const auto syntax = detail::parseRegexSyntax(pattern, flags, locale);
    // What PCRE2 cannot run as written is refused rather than run without a
    // bound.
    const auto refuse = [] { throw std::regex_error(std::regex_constants::error_complexity); };
    if (!syntax || static_cast<std::size_t>(syntax->captures) + 1 != groups) refuse();
    const auto translated = detail::translateForPcre2(*syntax);
    if (!translated) refuse();
    for (const Mode mode : {kSearch, kWhole}) {
        quick[mode].code = compileMode(*translated, caseless, mode, false);
        if (!quick[mode].code) refuse();
    }
    std::uint32_t captures = 0;
    if (pcre2_pattern_info(quick[kSearch].code, PCRE2_INFO_CAPTURECOUNT, &captures) != 0 || captures + 1 != groups)
        refuse();
    if (eager) {
        for (const Mode mode : {kSearch, kWhole}) {
            quick[mode].prepared();
            std::call_once(counted_once[mode], [&] { compileCounted(mode, *syntax); });
        }
    }
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    };
    if (syntax->classic_locale && !pattern.empty() && std::all_of(pattern.begin(), pattern.end(), plain))
        literal_text = caseless ? detail::asciiFolded(pattern) : pattern;
}

void BoundedRegex::Code::compileCounted(Mode mode, const detail::RegexSyntax& syntax) const {
    const auto translated = detail::translateForPcre2(syntax, true);
    if (translated) counted[mode].code = compileMode(*translated, caseless, mode, true);
    if (counted[mode].code) counted[mode].prepared();
}

// A match or search runs in rounds, each with a step limit, until one
// answers: first kFirstRoundSteps (on the quick form for a short text), then
// on the counted form rounds that grow by kRoundGrowth up to its allowance.
// PCRE2 finds the same match under any limit that lets it finish, so the
// answer is that of one run under the allowance; the rounds only let a call
// be charged about what each of its searches took.
RegexOutcome BoundedRegex::Code::run(Mode mode, const std::string& text, std::vector<RegexSpan>* spans,
                                     std::uint32_t limit) const {
    if (!literal_text.empty() && mode == kWhole) return runLiteral(text, spans);
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return RegexOutcome::TextTooLong;
    ThreadMatchState& state = threadState();
    state.prepare(static_cast<std::uint32_t>(groups));
    const Pcre2Program& opening = text.size() < countedFrom() ? quick[mode] : countedProgram(mode);
    opening.prepared();
    const std::uint32_t first = std::min(limit, detail::kFirstRoundSteps);
    int rc = runProgram(opening, text, state, first);
    if (gaveUpOnSteps(rc) && first < limit) rc = furtherRounds(mode, text, state, first, limit);
    if (rc == PCRE2_ERROR_NOMATCH) return RegexOutcome::NoMatch;
    if (rc < 0) return RegexOutcome::LimitExceeded;
    if (spans) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(state.data);
        spans->resize(groups);
        for (std::size_t n = 0; n < groups; ++n) {
            const PCRE2_SIZE start = ovector[2 * n];
            if (start == PCRE2_UNSET || static_cast<int>(n) >= rc) {
                (*spans)[n] = {-1, -1};
                continue;
            }
            (*spans)[n] = {static_cast<int>(start), static_cast<int>(ovector[2 * n + 1])};
        }
    }
    return RegexOutcome::Match;
}

// The rounds after a first one of `first` steps that gave up. Inside a
// resolver call each round, the first one included, is charged to the call
// at its whole limit, and no round runs past what the call has left.
int BoundedRegex::Code::furtherRounds(Mode mode, const std::string& text, ThreadMatchState& state,
                                      std::uint32_t first, std::uint32_t limit) const {
    detail::CallBudget& budget = state.budget;
    const bool metered = budget.open > 0;
    const auto charge = [&](std::uint64_t steps) { budget.left -= std::min(budget.left, steps); };
    std::uint64_t allowance = limit;
    if (metered) {
        charge(first);
        allowance = std::min(allowance, budget.left);
    }
    if (allowance <= first) return PCRE2_ERROR_MATCHLIMIT;
    // The rounds, largest first: the allowance, then each a quarter of the
    // one before, down to the first above the first round.
    std::uint64_t rounds[24];
    std::size_t count = 0;
    for (std::uint64_t steps = allowance; steps > first && count < 24; steps /= kRoundGrowth) rounds[count++] = steps;
    const Pcre2Program& program = countedProgram(mode);
    program.prepared();
    int rc = PCRE2_ERROR_MATCHLIMIT;
    while (count > 0) {
        const std::uint64_t steps = rounds[--count];
        rc = runProgram(program, text, state, static_cast<std::uint32_t>(steps));
        if (metered) charge(steps);
        if (!gaveUpOnSteps(rc)) break;
    }
    return rc;
}

RegexOutcome BoundedRegex::Code::runLiteral(const std::string& text, std::vector<RegexSpan>* spans) const {
    if (text.size() != literal_text.size()) return RegexOutcome::NoMatch;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == literal_text[i]) continue;
        if (!caseless || detail::asciiLower(c) != literal_text[i]) return RegexOutcome::NoMatch;
    }
    if (spans) spans->assign(1, RegexSpan{0, static_cast<int>(text.size())});
    return RegexOutcome::Match;
}

const char* describeRegexOutcome(RegexOutcome outcome) {
    switch (outcome) {
        case RegexOutcome::LimitExceeded:
            return "match limit exceeded";
        case RegexOutcome::TextTooLong:
            return "text too long for this pattern";
        case RegexOutcome::Match:
            return "match";
        case RegexOutcome::NoMatch:
            break;
    }
    return "no match";
}

BoundedRegex::BoundedRegex(const std::string& pattern, std::regex_constants::syntax_option_type flags) {
    auto code = std::make_shared<Code>();
    if (detail::compilesOnCallersStack(pattern))
        code->build(pattern, flags, false);
    else
        detail::runOnPrivateStack([&] { code->build(pattern, flags, true); }, pattern.size());
    code_ = std::move(code);
}

BoundedRegex::~BoundedRegex() = default;
BoundedRegex::BoundedRegex(const BoundedRegex&) = default;
BoundedRegex& BoundedRegex::operator=(const BoundedRegex&) = default;
BoundedRegex::BoundedRegex(BoundedRegex&&) noexcept = default;
BoundedRegex& BoundedRegex::operator=(BoundedRegex&&) noexcept = default;

std::size_t BoundedRegex::groupCount() const { return code_->groups; }

RegexOutcome BoundedRegex::match(const std::string& text, std::vector<RegexSpan>* spans) const {
    return code_->run(kWhole, text, spans, stepsFor(text.size()));
}

RegexOutcome BoundedRegex::search(const std::string& text, std::vector<RegexSpan>* spans) const {
    return code_->run(kSearch, text, spans, stepsFor(text.size()));
}

RegexOutcome BoundedRegex::searchWithin(const std::string& text, std::uint32_t steps,
                                        std::vector<RegexSpan>* spans) const {
    return code_->run(kSearch, text, spans, steps);
}

}  // namespace kovra::core
