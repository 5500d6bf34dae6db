#pragma once

#include <chrono>

#include <kovra/core/export.h>

namespace kovra::core {

// The searches of one resolver call share about a second. A search runs
// unmetered until it has taken as many steps as a sound pattern could need;
// past that, what it takes counts against the call's second, and once the
// second is spent every further search of the call gives up at once (after
// the few thousand steps that any ordinary pattern on a component needs), so
// that a call whose patterns all run away still returns within about a
// second. One scope is opened at the entry of each public resolver
// operation; a call made from inside another (a functor calling back into a
// resolver) shares the outer call's second. Per thread; searches outside any
// scope only have their own bound.
class KOVRA_API SearchBudget {
public:
    SearchBudget();
    ~SearchBudget();
    SearchBudget(const SearchBudget&) = delete;
    SearchBudget& operator=(const SearchBudget&) = delete;
};

namespace detail {

using SearchClock = std::chrono::steady_clock;

// What the scopes of one thread share.
struct CallBudget {
    // Scopes open on this thread: the outermost one owns the budget.
    int open = 0;
    bool spent = false;
    SearchClock::duration left{};
    // Up to when the budget has been charged: the outermost scope's start,
    // then the end of the last search charged.
    SearchClock::time_point charged_to{};

    // Takes `cost` from what is left; true while something is left.
    bool charge(SearchClock::duration cost);
};

// This thread's; it lives with the thread's match state.
KOVRA_API CallBudget& callBudget();

}  // namespace detail

}  // namespace kovra::core
