#pragma once

// Internal to the loader: the bound on the dotted context keys a schema names.
// A key of n parts nests a context n levels deep, and a context is copied,
// read and destroyed one level per stack frame; so no key may have more parts
// than a resolver walks levels of a segment tree.

#include <cstddef>
#include <string_view>

namespace kovra::core {

constexpr std::size_t kMaxKeyParts = 1000;

// Throws SchemaValueError when `key`, cut at '.' as splitString cuts it, has
// more than kMaxKeyParts parts. The error names no key itself: the caller's
// readingKey names the value that holds the key (the key can be long).
void boundKeyParts(std::string_view key);

// The same for every key an expression text names: the references in its
// braces ({key}, {key:style} and the names functor arguments read there) and,
// in a parse expression, the names of its outputs.
void boundExpressionKeys(std::string_view expression);

}  // namespace kovra::core
