#pragma once

#include <istream>
#include <string>

#include <json/value.h>

#include <kovra/core/export.h>
#include <kovra/loader/json5_chars.h>
#include <kovra/loader/json5_reader.h>

// A streaming JSON5 reader into Json::Value. It accepts comments, unquoted
// keys, single-quoted strings, the JSON5 escapes, hexadecimal numbers,
// Infinity and NaN. Failures are reported as "line:column: message" through an
// optional string and a false result; nothing throws for bad input.
namespace Json5 {

// Reads one value from in into root and checks that only white space and
// comments follow it. depth limits the nesting of containers (and so the stack
// the read needs): a value inside more than depth containers is refused.
// On failure root holds what was built before the error.
KOVRA_API bool parse(std::istream& in, Json::Value& root, std::string* errs, int depth);

namespace detail {

// The grammar steps; each failing step writes its message through errs and
// returns false. parseValue passes depth - 1 to parseObject and parseArray,
// which pass the depth they were given to every member or element.
KOVRA_API bool parseValue(Reader& r, Json::Value& value, std::string* errs, int depth);
// The reader stands on '{'.
KOVRA_API bool parseObject(Reader& r, Json::Value& value, std::string* errs, int depth);
// The reader stands on '['.
KOVRA_API bool parseArray(Reader& r, Json::Value& value, std::string* errs, int depth);
KOVRA_API bool parseNumber(Reader& r, Json::Value& value, std::string* errs);

// The reader stands on the opening quote; the text is appended to out.
KOVRA_API bool readStringLiteral(Reader& r, std::string& out, std::string* errs);
// An unquoted name, taken byte for byte (escapes are not decoded), appended to out.
KOVRA_API bool readIdentifier(Reader& r, std::string& out, std::string* errs);
// The rest of a \u escape after the u, surrogate pairs included; appends UTF-8.
KOVRA_API bool readUnicodeEscape(Reader& r, std::string& out, std::string* errs);
// Exactly four hexadecimal digits.
KOVRA_API bool read4Hex(Reader& r, unsigned& out, std::string* errs);

// Skips white space, line comments and block comments.
KOVRA_API void skipWhitespace(Reader& r);
// Consumes the rest of a line comment, its line terminator included.
KOVRA_API void skipPastLineTerminator(Reader& r);

}  // namespace detail
}  // namespace Json5
