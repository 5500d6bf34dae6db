/*
 * Runs a callable on a freshly mapped stack by switching the thread's context with ucontext rather
 * than starting a thread. runOnPrivateStack maps a MappedStack, builds a worker context whose
 * uc_link is the caller's saved context, and swaps to it. trampoline runs the work, stores any
 * exception in the shared Job and returns, which resumes the caller; the caller then rethrows that
 * exception. In sanitizer builds each switch is announced on both sides so AddressSanitizer and
 * ThreadSanitizer follow the change of stack.
 */
#include "private_stack.h"

#include <cstdint>
#include <exception>
#include <new>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "sanitizer_builds.h"

#if defined(KOVRA_ASAN)
#  include <sanitizer/common_interface_defs.h>
#endif
#if defined(KOVRA_TSAN)
#  include <sanitizer/tsan_interface.h>
#endif

namespace kovra::core::detail {
namespace {

// Stack reserved per byte of input: generous for the deepest recursion seen
// (std::regex compiling nested groups under AddressSanitizer takes about
// 1.8 KiB a level, two bytes of pattern), instrumented builds included.
constexpr std::size_t kStackPerByte = 8 * 1024;
// Fixed part of every private stack; for a 300-byte pattern the mapping is 1 MiB plus 300 × 8 KiB,
// about 3.3 MiB of address space.
constexpr std::size_t kStackBase = 1024 * 1024;

// Set only while trampoline runs work, per thread, so that a nested runOnPrivateStack call runs
// inline instead of mapping and switching again.
thread_local bool on_private_stack = false;

// Lives in runOnPrivateStack's frame on the caller's stack and is reached from both contexts
// through one pointer.
struct Job {
    const std::function<void()>* work = nullptr;
    std::exception_ptr error;
    ucontext_t caller{};
#if defined(KOVRA_ASAN)
    void* fake_stack = nullptr;
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
#endif
#if defined(KOVRA_TSAN)
    void* caller_fiber = nullptr;
    void* worker_fiber = nullptr;
#endif
};

// makecontext passes int arguments only: the job pointer travels in two halves.
void trampoline(unsigned int high, unsigned int low) {
    // Reverses the split made when runOnPrivateStack passes the address to makecontext.
    auto* job = reinterpret_cast<Job*>((static_cast<std::uintptr_t>(high) << 32) |
                                       static_cast<std::uintptr_t>(low));
#if defined(KOVRA_ASAN)
    // Completes the switch the caller began and records the caller's stack bounds, which the
    // switch back must name.
    __sanitizer_finish_switch_fiber(nullptr, &job->caller_bottom, &job->caller_size);
#endif
    on_private_stack = true;
    // Nothing lies below trampoline on the private stack to unwind into, so every exception is
    // captured here and rethrown on the caller's side.
    try {
        (*job->work)();
    } catch (...) {
        job->error = std::current_exception();
    }
    on_private_stack = false;
#if defined(KOVRA_ASAN)
    __sanitizer_start_switch_fiber(nullptr, job->caller_bottom, job->caller_size);
#endif
#if defined(KOVRA_TSAN)
    __tsan_switch_to_fiber(job->caller_fiber, 0);
#endif
    // Returning resumes uc_link, the caller.
}

class MappedStack {
public:
    explicit MappedStack(std::size_t size) : size_(size) {
        base_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        // A failed mapping surfaces to the caller as std::bad_alloc.
        if (base_ == MAP_FAILED) throw std::bad_alloc();
        // A guard page turns an overrun into a fault rather than silent corruption.
        mprotect(base_, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
    }
    ~MappedStack() { munmap(base_, size_); }
    MappedStack(const MappedStack&) = delete;
    MappedStack& operator=(const MappedStack&) = delete;
    void* base() const { return base_; }
    std::size_t size() const { return size_; }

private:
    void* base_;
    std::size_t size_;
};

}  // namespace

void runOnPrivateStack(const std::function<void()>& work, std::size_t length) {
    if (on_private_stack) {
        work();
        return;
    }
    Job job;
    job.work = &work;
    // Stack size grows linearly with the pattern or text length.
    MappedStack stack(kStackBase + length * kStackPerByte);
    ucontext_t worker;
    if (getcontext(&worker) != 0) throw std::bad_alloc();
    worker.uc_stack.ss_sp = stack.base();
    worker.uc_stack.ss_size = stack.size();
    // When trampoline returns, execution resumes in job.caller, the context that swapcontext below
    // fills in.
    worker.uc_link = &job.caller;
    const auto address = reinterpret_cast<std::uintptr_t>(&job);
    makecontext(&worker, reinterpret_cast<void (*)()>(&trampoline), 2,
                static_cast<unsigned int>(address >> 32), static_cast<unsigned int>(address));
#if defined(KOVRA_TSAN)
    job.caller_fiber = __tsan_get_current_fiber();
    job.worker_fiber = __tsan_create_fiber(0);
    __tsan_switch_to_fiber(job.worker_fiber, 0);
#endif
#if defined(KOVRA_ASAN)
    __sanitizer_start_switch_fiber(&job.fake_stack, stack.base(), stack.size());
#endif
    // Saves the caller's context into job.caller and runs the worker until trampoline returns
    // through uc_link.
    swapcontext(&job.caller, &worker);
#if defined(KOVRA_ASAN)
    __sanitizer_finish_switch_fiber(job.fake_stack, nullptr, nullptr);
#endif
#if defined(KOVRA_TSAN)
    __tsan_destroy_fiber(job.worker_fiber);
#endif
    // The exception object is held by job.error, not on the private stack, so it survives the
    // unmapping when this frame exits.
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace kovra::core::detail
