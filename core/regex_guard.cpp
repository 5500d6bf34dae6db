#include <kovra/core/regex_guard.h>

#include <atomic>
#include <exception>
#include <functional>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#  define KOVRA_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KOVRA_ASAN 1
#  endif
#endif
#if defined(KOVRA_ASAN)
#  include <sanitizer/common_interface_defs.h>
#endif

namespace kovra::core {
namespace {

// Inputs up to this length match on the caller's stack; measured worst cases
// stay far below a typical thread stack even under AddressSanitizer.
constexpr std::size_t kInlineLimit = 1024;
std::atomic<std::size_t> compile_count{0};
// Stack reserved per input character on the private stack: generous for the
// deepest patterns seen, instrumented builds included. Pages are committed
// only when touched.
constexpr std::size_t kStackPerChar = 8 * 1024;
constexpr std::size_t kStackBase = 1024 * 1024;

struct Request {
    const std::string* text;
    std::smatch* match;
    const std::regex* re;
    std::regex_constants::match_flag_type flags;
    bool search;
};

// One piece of work for the private stack: a match, or a pattern's compilation.
struct Job {
    const std::function<void()>* work = nullptr;
    std::exception_ptr error;
    ucontext_t caller{};
#if defined(KOVRA_ASAN)
    void* fake_stack = nullptr;
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
#endif
};

bool runDirect(const Request& request) {
    std::smatch scratch;
    std::smatch& m = request.match ? *request.match : scratch;
    return request.search ? std::regex_search(*request.text, m, *request.re, request.flags)
                          : std::regex_match(*request.text, m, *request.re, request.flags);
}

// makecontext passes int arguments only: the job pointer travels in two halves.
void trampoline(unsigned int high, unsigned int low) {
    auto* job = reinterpret_cast<Job*>((static_cast<std::uintptr_t>(high) << 32) |
                                       static_cast<std::uintptr_t>(low));
#if defined(KOVRA_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &job->caller_bottom, &job->caller_size);
#endif
    try {
        (*job->work)();
    } catch (...) {
        job->error = std::current_exception();
    }
#if defined(KOVRA_ASAN)
    __sanitizer_start_switch_fiber(nullptr, job->caller_bottom, job->caller_size);
#endif
    // Returning resumes uc_link, the caller.
}

class PrivateStack {
public:
    explicit PrivateStack(std::size_t size) : size_(size) {
        base_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (base_ == MAP_FAILED) throw std::bad_alloc();
        // A guard page turns an overrun into a fault rather than silent corruption.
        mprotect(base_, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
    }
    ~PrivateStack() { munmap(base_, size_); }
    PrivateStack(const PrivateStack&) = delete;
    PrivateStack& operator=(const PrivateStack&) = delete;
    void* base() const { return base_; }
    std::size_t size() const { return size_; }

private:
    void* base_;
    std::size_t size_;
};

// Runs work on a stack sized for a text of the given length.
void runOnPrivateStack(const std::function<void()>& work, std::size_t length) {
    Job job;
    job.work = &work;
    PrivateStack stack(kStackBase + length * kStackPerChar);
    ucontext_t worker;
    if (getcontext(&worker) != 0) throw std::bad_alloc();
    worker.uc_stack.ss_sp = stack.base();
    worker.uc_stack.ss_size = stack.size();
    worker.uc_link = &job.caller;
    const auto address = reinterpret_cast<std::uintptr_t>(&job);
    makecontext(&worker, reinterpret_cast<void (*)()>(&trampoline), 2,
                static_cast<unsigned int>(address >> 32), static_cast<unsigned int>(address));
#if defined(KOVRA_ASAN)
    __sanitizer_start_switch_fiber(&job.fake_stack, stack.base(), stack.size());
#endif
    swapcontext(&job.caller, &worker);
#if defined(KOVRA_ASAN)
    __sanitizer_finish_switch_fiber(job.fake_stack, nullptr, nullptr);
#endif
    if (job.error) std::rethrow_exception(job.error);
}

std::size_t digitsAt(const std::string& text, std::size_t at) {
    std::size_t count = 0;
    while (at + count < text.size() && text[at + count] >= '0' && text[at + count] <= '9') ++count;
    return count;
}

// Follows the ECMAScript scanner far enough to find the numbers it reads:
// repeat counts ({n}, {n,}, {n,m}) and back-references (\1, \12) outside brackets.
void refuseOverlongNumbers(const std::string& pattern) {
    constexpr std::size_t kMaxDigits = 9;
    bool in_bracket = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (!in_bracket && digitsAt(pattern, i + 1) > kMaxDigits)
                throw std::regex_error(std::regex_constants::error_backref);
            ++i;  // the escaped character
        } else if (in_bracket) {
            in_bracket = c != ']';
        } else if (c == '[') {
            in_bracket = true;
        } else if (c == '{') {
            std::size_t at = i + 1;
            for (int bound = 0; bound < 2; ++bound) {
                const std::size_t digits = digitsAt(pattern, at);
                if (digits > kMaxDigits) throw std::regex_error(std::regex_constants::error_badbrace);
                at += digits;
                if (bound > 0 || at >= pattern.size() || pattern[at] != ',') break;
                ++at;
            }
            i = at - 1;
        }
    }
}

bool run(const Request& request) {
    if (request.text->size() <= kInlineLimit) return runDirect(request);
    if (request.text->size() > kMaxRegexInput)
        throw std::regex_error(std::regex_constants::error_complexity);
    bool result = false;
    runOnPrivateStack([&] { result = runDirect(request); }, request.text->size());
    return result;
}

}  // namespace

bool guardedRegexSearch(const std::string& text, std::smatch& match, const std::regex& re,
                        std::regex_constants::match_flag_type flags) {
    return run(Request{&text, &match, &re, flags, true});
}

bool guardedRegexSearch(const std::string& text, const std::regex& re,
                        std::regex_constants::match_flag_type flags) {
    return run(Request{&text, nullptr, &re, flags, true});
}

bool guardedRegexMatch(const std::string& text, std::smatch& match, const std::regex& re,
                       std::regex_constants::match_flag_type flags) {
    return run(Request{&text, &match, &re, flags, false});
}

bool guardedRegexMatch(const std::string& text, const std::regex& re,
                       std::regex_constants::match_flag_type flags) {
    return run(Request{&text, nullptr, &re, flags, false});
}

std::regex guardedRegexCompile(const std::string& pattern,
                               std::regex_constants::syntax_option_type flags) {
    compile_count.fetch_add(1, std::memory_order_relaxed);
    refuseOverlongNumbers(pattern);
    if (pattern.size() <= kInlineLimit) return std::regex(pattern, flags);
    // The compiler recurses per term as well: a long pattern (a long list
    // of options, say) compiles on a private stack. No length is refused.
    std::regex compiled;
    runOnPrivateStack([&] { compiled.assign(pattern, flags); }, pattern.size());
    return compiled;
}

std::size_t guardedRegexCompileCount() { return compile_count.load(std::memory_order_relaxed); }

}  // namespace kovra::core
