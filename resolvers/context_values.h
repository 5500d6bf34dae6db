#pragma once

// Reading single context values on the writing side: dotted look-ups that do
// not copy what they find, and the text a value is written as.

#include <any>
#include <optional>
#include <string>
#include <string_view>

#include <kovra/core/types.h>

namespace kovra::resolvers {

// The value at a dotted key path ("a.b.c"), found as getNestedValue finds it,
// or null when a part is missing or an intermediate value is not a map. An
// empty key path names an empty value.
const std::any* findContextValue(const AnyMap& context, std::string_view key_path);

// The text a context value is written as: a placeholder's text, a text, an
// integer (zero-padded to the width of a spec "<width>d"), a real in default
// stream form, or "true"/"false"; nothing for a null pointer or any other
// type. A width that does not read as a number throws std::invalid_argument or
// std::out_of_range, which callers count as a missing value; the width is
// capped at kMaxPaddingWidth. `non_finite`, when given, is set when the value
// is a real that is not finite (see isNonFiniteNumber), as the cast that
// finds the type tells at no further cost.
std::optional<std::string> contextValueToString(const std::any* value, std::string_view spec,
                                                bool* non_finite = nullptr);

inline constexpr int kMaxPaddingWidth = 255;

// Whether the value is a real number that is not finite (NaN or an
// infinity): its text ("nan", "inf") reads back as no number, so no path
// component is written from it.
bool isNonFiniteNumber(const std::any* value);

// Whether a placeholder value is anywhere in the map: in nested maps and in
// lists of values too.
bool holdsPlaceholder(const AnyMap& map);

}  // namespace kovra::resolvers
