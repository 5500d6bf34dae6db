#pragma once

#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/functors/split_parts.h>

namespace kovra::functors {

// Camel case: a part begins at a capital after a lower-case letter, and at the
// last capital of a run of capitals before a lower-case letter
// ("XMLParser" is XML, Parser). A text without letters has no parts. Parts are
// glued in lower camel case.
class KOVRA_API SplitCamelCaseFunctor : public AbstractSplitPartsFunctor {
public:
    SplitCamelCaseFunctor() = default;
    ~SplitCamelCaseFunctor() override = default;

protected:
    std::vector<std::string> splitStringToParts(const std::string& text) const override;
    std::string combinePartsToString(const std::vector<std::string>& parts) const override;
};

// Snake case: parts between '_', glued with "_".
class KOVRA_API SplitSnakeCaseFunctor : public AbstractSplitPartsFunctor {
public:
    SplitSnakeCaseFunctor() = default;
    ~SplitSnakeCaseFunctor() override = default;

protected:
    std::vector<std::string> splitStringToParts(const std::string& text) const override;
    std::string combinePartsToString(const std::vector<std::string>& parts) const override;
};

}  // namespace kovra::functors
