#pragma once

#include <cstdint>

namespace kovra::core {

// The searches of one resolver call share kCallSteps steps (step_bounds.h).
// Each search takes what it runs past its first round from them; once they
// are spent every further search of the call runs its first round only, so
// that a call whose patterns all run away still returns within about a
// second. One scope is opened at the entry of each public resolver
// operation; a call made from inside another (a functor calling back into a
// resolver) shares the outer call's steps. Per thread; searches outside any
// scope only have their own bound.
class SearchBudget {
public:
    SearchBudget();
    ~SearchBudget();
    SearchBudget(const SearchBudget&) = delete;
    SearchBudget& operator=(const SearchBudget&) = delete;
};

namespace detail {

// What the scopes of one thread share.
struct CallBudget {
    // Scopes open on this thread: the outermost one fills the budget.
    int open = 0;
    // Steps left to the call.
    std::uint64_t left = 0;
};

// This thread's; it lives with the thread's match state.
CallBudget& callBudget();

}  // namespace detail

}  // namespace kovra::core
