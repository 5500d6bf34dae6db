#include <kovra/loader/json5_reader.h>

#include <cstring>
#include <ios>

namespace Json5::detail {

Reader::Reader(std::istream& in) : in_(in) { fill(); }

Reader::~Reader() = default;

void Reader::fill() {
    const std::size_t kept = limit_ - pos_;
    if (kept > 0 && pos_ > 0) std::memmove(buffer_, buffer_ + pos_, kept);
    pos_ = 0;
    limit_ = kept;
    if (stream_ended_ || limit_ == kBufferSize) return;
    std::streamsize got = 0;
    try {
        in_.read(buffer_ + limit_, static_cast<std::streamsize>(kBufferSize - limit_));
        got = in_.gcount();
    } catch (const std::ios_base::failure&) {
        // A stream that reports failures by exception ends the input like any other.
        got = in_.gcount();
    }
    if (got < 0) got = 0;
    limit_ += static_cast<std::size_t>(got);
    // istream::read stops short only at the end of the stream or on a failure.
    if (limit_ < kBufferSize) stream_ended_ = true;
}

Json::CharReader& Reader::jsonCharReader() {
    if (!number_reader_) number_reader_.reset(Json::CharReaderBuilder().newCharReader());
    return *number_reader_;
}

void error(Location where, std::string* errs, const char* message) {
    if (!errs) return;
    *errs = std::to_string(where.line);
    *errs += ':';
    *errs += std::to_string(where.column);
    *errs += ": ";
    *errs += message;
}

}  // namespace Json5::detail
