#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::functors {

// One requested output of a split, read from its options. -999 in the three
// integer fields means "not given".
struct SplitOutputSpec {
    std::string name;
    bool optional = false;      // "?": left out when no part is left for it
    bool greedy = false;        // "+": may take several consecutive parts
    int index = -999;           // "N": the part at N, negative from the end
    int range_start = -999;     // "A-B": the parts A to B inclusive
    int range_end = -999;
    std::string context_value;  // the lower-cased context text under the name
};

// Base of the functors that cut one value into word parts and glue parts back.
// `parse` cuts the single input into lower-cased parts and distributes them
// over the outputs by their options (index, range, greedy, optional) and by
// context values that a greedy output must spell; `format` glues the trimmed,
// non-empty inputs. Subclasses supply the cutting and gluing rules.
class KOVRA_API AbstractSplitPartsFunctor : public IFunctor {
public:
    AbstractSplitPartsFunctor() = default;
    ~AbstractSplitPartsFunctor() override = default;

    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override;

protected:
    // The parts in text order; empty when the text has no parts.
    virtual std::vector<std::string> splitStringToParts(const std::string& text) const = 0;
    virtual std::string combinePartsToString(const std::vector<std::string>& parts) const = 0;

    // An option read as a decimal int the way std::stoi reads it ("2x" is 2).
    static std::optional<int> parseIndex(const std::string& option);
    // An option of the form "A-B", each bound an optionally negative integer.
    static std::optional<std::pair<int, int>> parseIndexRange(const std::string& option);
};

}  // namespace kovra::functors
