#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

#include <json/reader.h>

#include <kovra/core/export.h>

namespace Json5::detail {

// A position in the input. Lines advance only at a line feed; columns count
// bytes, so a character of several UTF-8 bytes takes several columns.
struct KOVRA_API Location {
    int line = 1;
    int column = 1;
};

// The byte source of the reader: a window of 128 bytes over a stream (not
// owned), with up to three bytes of look-ahead, counting lines and columns as
// bytes are consumed. A stream failure reads as the end of input.
class KOVRA_API Reader {
public:
    static constexpr std::size_t kBufferSize = 128;

    // Fills the window with the first read of up to 128 bytes.
    explicit Reader(std::istream& in);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Consumes one byte and returns it (0 to 255), or -1 at the end of input;
    // reading at the end still advances the column.
    int get() {
        if (pos_ == limit_) {
            fill();
            if (pos_ == limit_) {
                ++column_;
                return -1;
            }
        }
        const int c = static_cast<unsigned char>(buffer_[pos_++]);
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        return c;
    }

    // The byte offset places ahead (0 is the next byte), not consumed, or -1
    // when the input ends before it. Offsets up to 2 are used.
    int peek(int offset) {
        const std::size_t at = pos_ + static_cast<std::size_t>(offset);
        if (at >= limit_) {
            fill();
            if (pos_ + static_cast<std::size_t>(offset) >= limit_) return -1;
            return static_cast<unsigned char>(buffer_[pos_ + static_cast<std::size_t>(offset)]);
        }
        return static_cast<unsigned char>(buffer_[at]);
    }

    // Where the next byte stands.
    Location loc() const { return Location{line_, column_}; }

    // Converts decimal number text; built on first use and kept for the read.
    Json::CharReader& jsonCharReader();

private:
    // Moves the unconsumed bytes to the front and reads until the window is
    // full or the stream ends.
    void fill();

    std::istream& in_;
    char buffer_[kBufferSize];
    std::size_t pos_ = 0;
    std::size_t limit_ = 0;
    int line_ = 1;
    int column_ = 1;
    std::unique_ptr<Json::CharReader> number_reader_;
    bool stream_ended_ = false;
};

// Writes "line:column: message" into errs, replacing what it held; a null errs
// drops the message.
KOVRA_API void error(Location where, std::string* errs, const char* message);

}  // namespace Json5::detail
