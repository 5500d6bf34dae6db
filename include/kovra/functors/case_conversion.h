#pragma once

#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::functors {

// Lower, upper and title case of one value (the first input; later inputs are
// ignored). `parse` gives every requested output the same converted text;
// output options have no effect. Stateless.

class KOVRA_API ConvertLowerCaseFunctor : public IFunctor {
public:
    ConvertLowerCaseFunctor() = default;
    ~ConvertLowerCaseFunctor() override = default;
    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override;
};

class KOVRA_API ConvertUpperCaseFunctor : public IFunctor {
public:
    ConvertUpperCaseFunctor() = default;
    ~ConvertUpperCaseFunctor() override = default;
    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override;
};

class KOVRA_API ConvertTitleCaseFunctor : public IFunctor {
public:
    ConvertTitleCaseFunctor() = default;
    ~ConvertTitleCaseFunctor() override = default;
    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override;
};

}  // namespace kovra::functors
