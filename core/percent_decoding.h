#pragma once

#include <string>
#include <string_view>

#include <kovra/core/export.h>

namespace kovra::core {

// "%XX" (two hex digits, either case) becomes its byte; a '%' not followed by
// two hex digits stays as it is. URI components and query texts decode alike.
KOVRA_API std::string percentDecode(std::string_view text);

}  // namespace kovra::core
