#include "search_budget.h"

namespace kovra::core {
namespace {

// About a second per call: enough for any sound pattern on every component
// of a long path, short enough that a call whose patterns all run away
// still answers at once to the person waiting on it.
constexpr std::chrono::milliseconds kCallBudget{1000};

}  // namespace

namespace detail {

bool CallBudget::charge(SearchClock::duration cost) {
    left -= cost;
    if (left <= SearchClock::duration::zero()) spent = true;
    return !spent;
}

}  // namespace detail

SearchBudget::SearchBudget() {
    detail::CallBudget& budget = detail::callBudget();
    if (budget.open++ > 0) return;
    budget.spent = false;
    budget.left = kCallBudget;
    budget.charged_to = detail::SearchClock::now();
}

SearchBudget::~SearchBudget() {
    detail::CallBudget& budget = detail::callBudget();
    if (--budget.open == 0) budget.spent = false;
}

}  // namespace kovra::core
