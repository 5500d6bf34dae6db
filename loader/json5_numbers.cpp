/*
 * Parses a JSON5 number into a JsonCpp value: an optional sign, then Infinity, NaN, a hexadecimal
 * integer or decimal text. Decimal text is rebuilt into a form strict JSON accepts, with a zero
 * before a leading '.', a digit after a trailing '.' and a lower-case 'e'. That text then goes to
 * the reader's JSON parser, which decides the value's type. Hex values stay exact 64-bit integers
 * or fail.
 */
#include <kovra/loader/json5.h>

#include <cstdint>
#include <limits>

namespace Json5::detail {
namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }

void collectDigits(Reader& r, std::string& text) {
    while (isDigit(r.peek(0))) text += static_cast<char>(r.get());
}

// The digits after "0x"; the magnitude must fit the result type, as a wrapped
// value would silently stand for another number.
bool readHexNumber(Reader& r, Json::Value& value, std::string* errs, bool negative,
                   Location start) {
    // At least one hex digit must follow "0x".
    if (hexChar(r.peek(0)) < 0) {
        error(r.loc(), errs, "Unexpected EOF");
        return false;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (int digit = hexChar(r.peek(0)); digit >= 0; digit = hexChar(r.peek(0))) {
        r.get();
        // The check comes before the multiply: magnitude*16+digit exceeds the maximum exactly when
        // magnitude > (max-digit)/16. Digits are still consumed after an overflow, so the whole
        // literal is used up before the error.
        if (magnitude > (kMax - static_cast<std::uint64_t>(digit)) / 16) overflow = true;
        magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
    }
    if (!negative) {
        if (overflow) {
            error(start, errs, "Invalid number");
            return false;
        }
        value = Json::Value(static_cast<Json::UInt64>(magnitude));
        return true;
    }
    // A negative value may reach 2^63, the magnitude of INT64_MIN, which has no positive int64 and
    // is set directly: -0x8000000000000000 gives INT64_MIN, while -0x8000000000000001 fails.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (overflow || magnitude > kMinMagnitude) {
        error(start, errs, "Invalid number");
        return false;
    }
    const Json::Int64 negated = magnitude == kMinMagnitude
                                    ? std::numeric_limits<Json::Int64>::min()
                                    : -static_cast<Json::Int64>(magnitude);
    value = Json::Value(negated);
    return true;
}

}  // namespace

bool parseNumber(Reader& r, Json::Value& value, std::string* errs) {
    const Location start = r.loc();
    std::string text;
    bool negative = false;
    // A leading '+' is consumed but not kept, because strict JSON refuses it; a '-' is kept in the
    // text.
    if (r.peek(0) == '+') {
        r.get();
    } else if (r.peek(0) == '-') {
        text += static_cast<char>(r.get());
        negative = true;
    }

    int c = r.peek(0);
    if (c == 'I' || c == 'N') {
        std::string word;
        if (!readIdentifier(r, word, errs)) return false;
        if (word == "Infinity") {
            value = negative ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
            return true;
        }
        if (word == "NaN") {
            value = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        error(start, errs, "Invalid number");
        return false;
    }

    // A leading '.' gets a 0 in front, so ".5" becomes "0.5"; the '.' itself is consumed below.
    if (c == '.') {
        text += '0';
    } else if (c == '0') {
        text += static_cast<char>(r.get());
        c = r.peek(0);
        if (c == 'x' || c == 'X') {
            r.get();
            return readHexNumber(r, value, errs, negative, start);
        }
        // After a leading zero, only a digit 1-9, a '.' or an exponent continues the number.
        const bool more = (c >= '1' && c <= '9') || c == '.' || c == 'e' || c == 'E';
        if (!more) {
            // A zero alone (also "00", whose second zero is left for the caller); the sign is dropped.
            value = Json::Value(0);
            return true;
        }
        collectDigits(r, text);
    } else if (isDigit(c)) {
        collectDigits(r, text);
    } else {
        // A sign without a digit, '.', Infinity or NaN after it is no number.
        error(start, errs, "Invalid number");
        return false;
    }

    if (r.peek(0) == '.') {
        text += static_cast<char>(r.get());
        // A trailing '.' gets a 0 appended, so "5." becomes "5.0".
        if (!isDigit(r.peek(0))) text += '0';
        collectDigits(r, text);
    }
    c = r.peek(0);
    if (c == 'e' || c == 'E') {
        r.get();
        text += 'e';
        c = r.peek(0);
        if (c == '+' || c == '-') text += static_cast<char>(r.get());
        collectDigits(r, text);
    }

    const char* begin = text.data();
    if (!r.jsonCharReader().parse(begin, begin + text.size(), &value, nullptr)) {
        error(start, errs, "Invalid number");
        return false;
    }
    return true;
}

}  // namespace Json5::detail
