#pragma once

#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::functors {

// Maps path aliases to canonical names and back through the "lexicon"
// variable: categories (category -> canonical name -> aliases) and direct
// aliases (alias -> canonical name). Texts compare without regard to case.
// Stateless.
class KOVRA_API LexiconFunctor : public IFunctor {
public:
    LexiconFunctor() = default;
    ~LexiconFunctor() override = default;

    // Each output names a category; the first input is the alias to resolve.
    // An output with the option "?" takes the input itself when nothing is
    // found.
    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    // Inputs: category and canonical name, or the canonical name alone.
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;
};

}  // namespace kovra::functors
