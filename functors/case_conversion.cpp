/*
 * Implements the lower-, upper- and title-case functors over two shared helpers that differ only
 * in the string conversion they apply. format returns the converted text of the first input. parse
 * stores that same converted text under every requested output name. Inputs after the first and
 * the functor context are ignored.
 */
#include <kovra/functors/case_conversion.h>

#include <kovra/core/string_utils.h>
#include <kovra/functors/input_text.h>

namespace kovra::functors {
namespace {

using Conversion = std::string (*)(const std::string&);

// Only the first input is converted. With no inputs the result keeps its default success value and
// carries only the message.
FormatResult formatConverted(const std::vector<InputValue>& inputs, Conversion convert) {
    FormatResult result;
    if (inputs.empty()) {
        result.message = "No input values provided";
        return result;
    }
    result.success = true;
    result.message = "Success";
    // inputToString turns whichever kind of input value it is given into text before the
    // conversion runs.
    result.output = convert(inputToString(inputs.front()));
    return result;
}

// Each output name gets the same converted value, with the ResolvedValue flag set to false. An
// empty outputs list still yields success with no outputs.
ParseResult parseConverted(const std::vector<InputValue>& inputs,
                           const std::vector<FunctorOutput>& outputs, Conversion convert) {
    ParseResult result;
    if (inputs.empty()) {
        result.message = "No input value provided";
        return result;
    }
    const std::string value = convert(inputToString(inputs.front()));
    // Plain assignment replaces any earlier value, so a duplicate output name ends with this value
    // once.
    for (const FunctorOutput& output : outputs) result.outputs[output.name] = ResolvedValue{value, false};
    result.success = true;
    result.message = "Success";
    return result;
}

}  // namespace

ParseResult ConvertLowerCaseFunctor::parse(const std::vector<InputValue>& inputs,
                                           const std::vector<FunctorOutput>& outputs,
                                           const FunctorContext&) {
    // The context is unused, so this result depends only on the first input.
    return parseConverted(inputs, outputs, &core::toLower);
}

FormatResult ConvertLowerCaseFunctor::format(const std::vector<InputValue>& inputs,
                                             const FunctorContext&) {
    return formatConverted(inputs, &core::toLower);
}

ParseResult ConvertUpperCaseFunctor::parse(const std::vector<InputValue>& inputs,
                                           const std::vector<FunctorOutput>& outputs,
                                           const FunctorContext&) {
    return parseConverted(inputs, outputs, &core::toUpper);
}

FormatResult ConvertUpperCaseFunctor::format(const std::vector<InputValue>& inputs,
                                             const FunctorContext&) {
    return formatConverted(inputs, &core::toUpper);
}

ParseResult ConvertTitleCaseFunctor::parse(const std::vector<InputValue>& inputs,
                                           const std::vector<FunctorOutput>& outputs,
                                           const FunctorContext&) {
    return parseConverted(inputs, outputs, &core::toTitle);
}

FormatResult ConvertTitleCaseFunctor::format(const std::vector<InputValue>& inputs,
                                             const FunctorContext&) {
    return formatConverted(inputs, &core::toTitle);
}

}  // namespace kovra::functors
