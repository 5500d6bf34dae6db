#include "utf8_text.h"

#include <cstddef>
#include <initializer_list>
#include <ios>

namespace kovra::core {
namespace {

// The encoding named by a byte order mark at the start of the input. The
// UTF-32LE mark begins with the UTF-16LE one, so it is tested first.
std::string byteOrderMark(const unsigned char* bytes, std::size_t size) {
    auto startsWith = [&](std::initializer_list<unsigned char> mark) {
        if (size < mark.size()) return false;
        std::size_t i = 0;
        for (unsigned char b : mark)
            if (bytes[i++] != b) return false;
        return true;
    };
    if (startsWith({0xFF, 0xFE, 0x00, 0x00})) return "UTF-32LE";
    if (startsWith({0x00, 0x00, 0xFE, 0xFF})) return "UTF-32BE";
    if (startsWith({0xFF, 0xFE})) return "UTF-16LE";
    if (startsWith({0xFE, 0xFF})) return "UTF-16BE";
    return "";
}

}  // namespace

std::optional<NotUtf8> findNotUtf8(std::istream& in) {
    constexpr std::size_t kChunk = 4096;
    unsigned char buffer[kChunk];
    std::uint64_t offset = 0;  // of buffer[0]
    // The character being read: where it starts, its first byte, how many
    // bytes it still needs and the range its next byte must fall in (the
    // second byte's range excludes overlong forms, surrogates and code points
    // above U+10FFFF).
    std::uint64_t start = 0;
    unsigned char lead = 0;
    int needed = 0;
    unsigned char low = 0x80, high = 0xBF;

    bool first = true;
    while (true) {
        std::size_t got = 0;
        try {
            in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(kChunk));
            got = static_cast<std::size_t>(in.gcount());
        } catch (const std::ios_base::failure&) {
            got = static_cast<std::size_t>(in.gcount());
        }
        if (got == 0) break;
        // The marks are at most four bytes, all in the first piece.
        if (first) {
            first = false;
            std::string encoding = byteOrderMark(buffer, got);
            if (!encoding.empty()) return NotUtf8{0, buffer[0], false, std::move(encoding)};
        }
        for (std::size_t i = 0; i < got; ++i) {
            const unsigned char b = buffer[i];
            if (needed > 0) {
                if (b < low || b > high) return NotUtf8{start, lead, false, ""};
                --needed;
                low = 0x80;
                high = 0xBF;
                continue;
            }
            if (b < 0x80) continue;
            start = offset + i;
            lead = b;
            if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
            } else if (b == 0xE0) {
                needed = 2;
                low = 0xA0;
            } else if (b == 0xED) {
                needed = 2;
                high = 0x9F;
            } else if (b >= 0xE1 && b <= 0xEF) {
                needed = 2;
            } else if (b == 0xF0) {
                needed = 3;
                low = 0x90;
            } else if (b >= 0xF1 && b <= 0xF3) {
                needed = 3;
            } else if (b == 0xF4) {
                needed = 3;
                high = 0x8F;
            } else {
                return NotUtf8{start, lead, false, ""};
            }
        }
        offset += got;
        if (got < kChunk) break;
    }
    if (needed > 0) return NotUtf8{start, lead, true, ""};
    return std::nullopt;
}

}  // namespace kovra::core
