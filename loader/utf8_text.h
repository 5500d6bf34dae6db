#pragma once

// Internal to the loader: whether a schema file's text is UTF-8, checked
// before it is parsed, so that no text of another encoding reaches the tables
// that every caller reads.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace kovra::core {

struct NotUtf8 {
    // Offset from the start of the input of the first byte that cannot start
    // or continue a character, or of the character the input ends inside.
    std::uint64_t offset = 0;
    // The byte at that offset.
    unsigned char byte = 0;
    // The input ends inside a character.
    bool truncated = false;
    // "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE" when the input starts
    // with that byte order mark; empty otherwise.
    std::string encoding;
};

// Reads in to its end in small pieces. Nothing when all of it is well-formed
// UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. A UTF-8
// byte order mark is UTF-8 text like any other.
std::optional<NotUtf8> findNotUtf8(std::istream& in);

}  // namespace kovra::core
