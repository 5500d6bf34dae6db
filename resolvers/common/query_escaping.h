#pragma once

// Escaping of query-string keys and values, so that a context value written
// into a query string stays one value and reads back: '&', '=', '?', '#',
// '%', the space and every control character (0x00-0x1F, 0x7F) are
// percent-encoded when a query string is written, and every "%XX" is decoded
// when a partition item is read back. '/' and '\' are written as they are.

#include <string>
#include <string_view>

namespace kovra::resolvers {

std::string escapeQueryText(std::string_view text);

// "%XX" (two hexadecimal digits) becomes its byte; any other '%' stays.
std::string unescapeQueryText(std::string_view text);

}  // namespace kovra::resolvers
