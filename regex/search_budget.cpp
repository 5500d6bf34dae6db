/*
 * Opens a per-thread budget scope: the outermost scope refills the steps, and nested scopes share
 * them.
 */
#include "search_budget.h"

#include "step_bounds.h"

namespace kovra::core {

SearchBudget::SearchBudget() {
    detail::CallBudget& budget = detail::callBudget();
    if (budget.open++ == 0) budget.left = detail::kCallSteps;
}

SearchBudget::~SearchBudget() { --detail::callBudget().open; }

}  // namespace kovra::core
