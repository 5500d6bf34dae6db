/*
 * Small builders for functor results. The failure builders set only the message, leaving success
 * and output at the record's defaults. The success builder sets success, the output text and a
 * message that defaults to "Success".
 */
#pragma once

// Result records of the built-in functors; internal to kovra_core.

#include <string>
#include <utility>

#include <kovra/core/records.h>

namespace kovra::functors::detail {

inline ParseResult parseFailure(std::string message) {
    ParseResult result;
    result.message = std::move(message);
    return result;
}

inline FormatResult formatFailure(std::string message) {
    FormatResult result;
    result.message = std::move(message);
    return result;
}

inline FormatResult formatSuccess(std::string output, std::string message = "Success") {
    FormatResult result;
    result.success = true;
    result.message = std::move(message);
    result.output = std::move(output);
    return result;
}

}  // namespace kovra::functors::detail
