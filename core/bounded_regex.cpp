#include <kovra/core/bounded_regex.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <optional>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <kovra/core/regex_guard.h>

#include "ascii_case.h"
#include "backtracking_program.h"
#include "regex_syntax.h"
#include "regex_translation.h"

namespace kovra::core {
namespace {

// Steps (PCRE2's match limit) one match or one whole search may take:
// enough for any sound pattern on any text, a few milliseconds at most for a
// runaway one on a component. Long texts get more, in proportion.
constexpr std::uint64_t kStepsBase = 1000000;
constexpr std::uint64_t kStepsPerByte = 20;
// Memory of the interpreter's backtracking frames, in KiB, and the largest
// JIT stack; the interpreter takes over when the JIT stack runs out.
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 64 * 1024 * 1024;
// From this length on a text runs on the counted form of the pattern, whose
// every step the match limit sees; below it the quick form's uncounted runs
// cost at most the square of a short text.
std::atomic<std::size_t> counted_from{1024};

enum Mode { kSearch = 0, kWhole = 1 };

// Match data, limits and JIT stack of one thread, made on first use.
struct ThreadMatchState {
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

ThreadMatchState& threadState() {
    thread_local ThreadMatchState state;
    return state;
}

// The backtracking program counts every state it visits and every step
// back: a million of them take a few milliseconds.
constexpr std::uint64_t kBacktrackingStepsBase = 1000000;
constexpr std::uint64_t kBacktrackingStepsPerByte = 16;

std::uint64_t backtrackingStepsFor(std::size_t length) {
    return kBacktrackingStepsBase + kBacktrackingStepsPerByte * static_cast<std::uint64_t>(length);
}

std::uint32_t stepsFor(std::size_t length) {
    const std::uint64_t steps = kStepsBase + kStepsPerByte * static_cast<std::uint64_t>(length);
    return steps > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(steps);
}

// Both modes are anchored: a search is one match that skips a shortest
// prefix first (\K starts the match after it), so that one match limit
// covers every start position together, and PCRE2's scan for a first code
// unit, which its JIT gets wrong on some caseless patterns
// ("(a|)(a|)(a|)(a|)a*?aa" searched in "AAAAa-\x08a"), never runs.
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
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error,
                         &offset, nullptr);
}

// One compiled PCRE2 program, JIT-compiled on first use; without JIT (a
// failed JIT compile) the interpreter runs it under the same limits.
struct Pcre2Program {
    pcre2_code* code = nullptr;
    mutable std::once_flag jit_once;
    // Set once the JIT compile is done: a match then skips call_once, whose
    // every call sets thread-locals.
    mutable std::atomic<bool> jit_done{false};

    Pcre2Program() = default;
    Pcre2Program(const Pcre2Program&) = delete;
    Pcre2Program& operator=(const Pcre2Program&) = delete;
    ~Pcre2Program() {
        if (code) pcre2_code_free(code);
    }
    void reset() {
        if (code) pcre2_code_free(code);
        code = nullptr;
    }
    pcre2_code* prepared() const {
        if (!jit_done.load(std::memory_order_acquire)) {
            std::call_once(jit_once, [&] { pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); });
            jit_done.store(true, std::memory_order_release);
        }
        return code;
    }
};

}  // namespace

struct BoundedRegex::Code {
    std::regex judge;
    std::size_t groups = 1;
    bool caseless = false;
    RegexEngine engine = RegexEngine::Pcre2;
    // The pattern as given, for the counted form, made when a long text
    // first comes.
    std::string pattern;
    std::regex_constants::syntax_option_type flags = std::regex_constants::ECMAScript;
    // A pattern of letters, digits, '_' and '-' only matches a whole text
    // that is the same string (ASCII letters folded when caseless, as the
    // bounded engine's tables fold them): no engine needs to run for it.
    // Empty for every other pattern; lower-cased when caseless.
    std::string literal_text;
    Pcre2Program quick[2];
    mutable Pcre2Program counted[2];
    mutable std::once_flag counted_once[2];
    // Only for the patterns that PCRE2 does not run.
    std::unique_ptr<const detail::BacktrackingProgram> backtracking;
    // The backtracking program runs only on texts that PCRE2, through
    // `quick` and `counted`, finds a match in.
    bool judged_by_pcre2 = false;

    Code() = default;
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;

    // The program a text of this length runs on. Should the counted form
    // not compile (a long fixed repeat grown too large as a group), the
    // quick one stands in.
    const Pcre2Program& program(Mode mode, std::size_t length) const {
        if (length < counted_from.load(std::memory_order_relaxed)) return quick[mode];
        std::call_once(counted_once[mode], [&] {
            const auto syntax = detail::parseRegexSyntax(pattern, flags, judge);
            const auto translated = syntax ? detail::translateForPcre2(*syntax, true) : std::nullopt;
            if (translated) counted[mode].code = compileMode(translated->text, caseless, mode, true);
        });
        return counted[mode].code ? counted[mode] : quick[mode];
    }

    RegexOutcome run(Mode mode, const std::string& text, std::vector<RegexSpan>* spans) const;
    RegexOutcome runLiteral(const std::string& text, std::vector<RegexSpan>* spans) const;
    RegexOutcome runPcre2(Mode mode, const std::string& text, std::vector<RegexSpan>* spans) const;
};

RegexOutcome BoundedRegex::Code::run(Mode mode, const std::string& text,
                                     std::vector<RegexSpan>* spans) const {
    if (!literal_text.empty() && mode == kWhole) return runLiteral(text, spans);
    if (engine == RegexEngine::Pcre2) {
        if (text.size() > static_cast<std::size_t>(INT_MAX)) return RegexOutcome::TextTooLong;
        return runPcre2(mode, text, spans);
    }
    if (judged_by_pcre2) {
        // PCRE2 agrees on whether the text matches: a text that does not,
        // or whose match PCRE2 gives up on, is answered at its speed.
        if (text.size() > static_cast<std::size_t>(INT_MAX)) return RegexOutcome::TextTooLong;
        const RegexOutcome judged = runPcre2(mode, text, nullptr);
        if (judged != RegexOutcome::Match) return judged;
    }
    if (text.size() > kMaxRegexInput) return RegexOutcome::TextTooLong;
    return backtracking->run(mode == kWhole, text, spans, backtrackingStepsFor(text.size()));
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

RegexOutcome BoundedRegex::Code::runPcre2(Mode mode, const std::string& text,
                                          std::vector<RegexSpan>* spans) const {
    pcre2_code* code = program(mode, text.size()).prepared();
    ThreadMatchState& state = threadState();
    state.prepare(static_cast<std::uint32_t>(groups));
    const std::uint32_t steps = stepsFor(text.size());
    pcre2_set_match_limit(state.context, steps);
    pcre2_set_depth_limit(state.context, steps);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    int rc = pcre2_match(code, subject, text.size(), 0, 0, state.data, state.context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code, subject, text.size(), 0, PCRE2_NO_JIT, state.data, state.context);
    if (rc == PCRE2_ERROR_NOMATCH) return RegexOutcome::NoMatch;
    if (rc < 0) return RegexOutcome::LimitExceeded;
    if (spans) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(state.data);
        spans->resize(groups);
        for (std::size_t n = 0; n < groups; ++n) {
            const PCRE2_SIZE first = ovector[2 * n];
            if (first == PCRE2_UNSET || static_cast<int>(n) >= rc) {
                (*spans)[n] = {-1, -1};
                continue;
            }
            (*spans)[n] = {static_cast<int>(first), static_cast<int>(ovector[2 * n + 1])};
        }
    }
    return RegexOutcome::Match;
}

void setBoundedRegexCountedFrom(std::size_t length) { counted_from.store(length, std::memory_order_relaxed); }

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
    code->judge = guardedRegexCompile(pattern, flags);
    code->groups = code->judge.mark_count() + 1;
    code->caseless = (flags & std::regex_constants::icase) != 0;
    const auto syntax = detail::parseRegexSyntax(pattern, flags, code->judge);
    // Neither engine takes it: it is refused rather than run without a bound.
    if (!syntax || static_cast<std::size_t>(syntax->captures) + 1 != code->groups)
        throw std::regex_error(std::regex_constants::error_complexity);
    const auto translated = detail::translateForPcre2(*syntax);
    if (translated) {
        for (const Mode mode : {kSearch, kWhole})
            code->quick[mode].code = compileMode(translated->text, code->caseless, mode, false);
        std::uint32_t captures = 0;
        const bool same_groups =
            code->quick[kSearch].code && code->quick[kWhole].code &&
            pcre2_pattern_info(code->quick[kSearch].code, PCRE2_INFO_CAPTURECOUNT, &captures) == 0 &&
            captures + 1 == code->groups;
        if (same_groups) {
            code->pattern = pattern;
            code->flags = flags;
        } else {
            for (Pcre2Program& program : code->quick) program.reset();
        }
    }
    if (!code->quick[kSearch].code || !translated->exact) {
        code->engine = RegexEngine::Backtracking;
        code->judged_by_pcre2 = code->quick[kSearch].code != nullptr;
        auto program = detail::BacktrackingProgram::build(*syntax);
        if (!program) throw std::regex_error(std::regex_constants::error_complexity);
        code->backtracking = std::make_unique<const detail::BacktrackingProgram>(std::move(*program));
    }
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    };
    if (code->engine == RegexEngine::Pcre2 && !pattern.empty() &&
        std::all_of(pattern.begin(), pattern.end(), plain)) {
        code->literal_text = code->caseless ? detail::asciiFolded(pattern) : pattern;
    }
    code_ = std::move(code);
}

BoundedRegex::~BoundedRegex() = default;
BoundedRegex::BoundedRegex(const BoundedRegex&) = default;
BoundedRegex& BoundedRegex::operator=(const BoundedRegex&) = default;
BoundedRegex::BoundedRegex(BoundedRegex&&) noexcept = default;
BoundedRegex& BoundedRegex::operator=(BoundedRegex&&) noexcept = default;

const std::regex& BoundedRegex::regex() const { return code_->judge; }
bool BoundedRegex::bounded() const { return true; }
RegexEngine BoundedRegex::engine() const { return code_->engine; }
std::size_t BoundedRegex::groupCount() const { return code_->groups; }

RegexOutcome BoundedRegex::match(const std::string& text, std::vector<RegexSpan>* spans) const {
    return code_->run(kWhole, text, spans);
}

RegexOutcome BoundedRegex::search(const std::string& text, std::vector<RegexSpan>* spans) const {
    return code_->run(kSearch, text, spans);
}

}  // namespace kovra::core
