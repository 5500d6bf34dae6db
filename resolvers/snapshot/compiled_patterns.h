#pragma once

// Segment, partition and template patterns compiled once per text and case
// mode, and shared: every snapshot that holds a pattern of that text holds
// the same compiled pattern, and it is freed with the last of them.

#include <memory>
#include <optional>
#include <string>

#include <kovra/regex/bounded_regex.h>

namespace kovra::resolvers {

// A pattern compiled for bounded matching; `error` holds the
// regular-expression error's description when it does not compile.
struct CompiledPattern {
    std::optional<core::BoundedRegex> regex;
    std::string error;
};

// The compiled form of a pattern as written: a leading "(?i)" is dropped and
// makes it case-insensitive, otherwise `case_insensitive` decides. Safe to
// call from several threads at once.
std::shared_ptr<const CompiledPattern> sharedPattern(const std::string& pattern, bool case_insensitive);

}  // namespace kovra::resolvers
