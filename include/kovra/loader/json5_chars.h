#pragma once

#include <string>

namespace Json5::detail {

// Byte classes of the JSON5 grammar. Bytes are passed as int (0 to 255, or -1
// for the end of input) so that look-ahead results can be tested directly.
// They are tested for every byte of a document, hence inline.

// Tab, line feed, vertical tab, form feed, carriage return, space.
constexpr bool isUtf8Whitespace1B(int c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// U+00A0.
constexpr bool isUtf8Whitespace2B(int c0, int c1) { return c0 == 0xC2 && c1 == 0xA0; }

// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
constexpr bool isUtf8Whitespace3B(int c0, int c1, int c2) {
    switch (c0) {
    case 0xE1: return c1 == 0x9A && c2 == 0x80;
    case 0xE2:
        if (c1 == 0x80) return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF;
        return c1 == 0x81 && c2 == 0x9F;
    case 0xE3: return c1 == 0x80 && c2 == 0x80;
    case 0xEF: return c1 == 0xBB && c2 == 0xBF;
    default: return false;
    }
}

// U+2028 and U+2029.
constexpr bool isUtf8LineTerminator3B(int c0, int c1, int c2) {
    return c0 == 0xE2 && c1 == 0x80 && (c2 == 0xA8 || c2 == 0xA9);
}

// ASCII bytes that may start an identifier. Bytes of 128 and more may start one too.
constexpr bool isIdentStartChar1B(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c == '\\';
}

// Whether c0 continues an identifier; c1 and c2 are the bytes after it, so that
// a non-ASCII white-space character ends the identifier.
constexpr bool isIdentPartChar(int c0, int c1, int c2) {
    if (isIdentStartChar1B(c0) || (c0 >= '0' && c0 <= '9')) return true;
    if (c0 < 0x80) return false;
    return !isUtf8Whitespace2B(c0, c1) && !isUtf8Whitespace3B(c0, c1, c2);
}

// The value of a hexadecimal digit, -1 for any other byte (also for -1).
constexpr int hexChar(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the UTF-8 form of a code point (1 to 4 bytes).
inline void writeUtf8(unsigned cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace Json5::detail
