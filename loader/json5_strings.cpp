#include <kovra/loader/json5.h>

namespace Json5::detail {
namespace {

// The escape after a backslash, the backslash already consumed.
bool readEscape(Reader& r, std::string& out, std::string* errs) {
    const int c = r.get();
    switch (c) {
    case -1: error(r.loc(), errs, "Unexpected EOF"); return false;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'v': out += '\v'; return true;
    case '0': {
        // "\0" before a digit keeps the zero as a character.
        const int next = r.peek(0);
        // For \01 the output gets '0', and the '1' is then read as an ordinary byte, giving "01";
        // \0a gives a zero byte followed by 'a'.
        out += (next >= '0' && next <= '9') ? '0' : '\0';
        return true;
    }
    case 'x': {
        const Location start = r.loc();
        const int high = hexChar(r.peek(0));
        // Both digits are only peeked, so an invalid sequence consumes nothing after the 'x'.
        const int low = high < 0 ? -1 : hexChar(r.peek(1));
        if (low < 0) {
            error(start, errs, "Invalid hex sequence");
            return false;
        }
        r.get();
        r.get();
        // \xHH names the code point U+00HH, written as UTF-8 like every other.
        writeUtf8(static_cast<unsigned>(high * 16 + low), out);
        return true;
    }
    case 'u': return readUnicodeEscape(r, out, errs);
    // An escaped CR keeps the CR, and an LF right after it is consumed too, so a backslash before
    // CRLF takes both bytes.
    case '\r':
        out += '\r';
        if (r.peek(0) == '\n') out += static_cast<char>(r.get());
        return true;
    default:
        // The line feed, quotes, backslash, slash and letters without a meaning stand for themselves.
        out += static_cast<char>(c);
        return true;
    }
}

}  // namespace

bool read4Hex(Reader& r, unsigned& out, std::string* errs) {
    const Location start = r.loc();
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexChar(r.peek(0));
        // Digits are consumed one at a time, so the valid digits before a bad one are already read
        // when the error is reported at the start.
        if (digit < 0) {
            error(start, errs, "Invalid hex sequence");
            return false;
        }
        r.get();
        value = value * 16 + static_cast<unsigned>(digit);
    }
    out = value;
    return true;
}

bool readUnicodeEscape(Reader& r, std::string& out, std::string* errs) {
    unsigned first = 0;
    if (!read4Hex(r, first, errs)) return false;
    const Location after_first = r.loc();
    // A trailing surrogate with no leading surrogate before it is rejected.
    if (first >= 0xDC00 && first <= 0xDFFF) {
        error(after_first, errs, "Invalid trailing surrogate");
        return false;
    }
    if (first < 0xD800 || first > 0xDBFF) {
        writeUtf8(first, out);
        return true;
    }
    if (r.peek(0) != '\\' || r.peek(1) != 'u') {
        error(after_first, errs, "Expected trailing surrogate");
        return false;
    }
    r.get();
    r.get();
    unsigned second = 0;
    if (!read4Hex(r, second, errs)) return false;
    if (second < 0xDC00 || second > 0xDFFF) {
        error(after_first, errs, "Expected trailing surrogate");
        return false;
    }
    writeUtf8(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), out);
    return true;
}

bool readStringLiteral(Reader& r, std::string& out, std::string* errs) {
    // The opening quote is either kind; only that same kind closes the literal, and the other kind
    // is copied as an ordinary byte.
    const int quote = r.get();
    for (;;) {
        const int c = r.get();
        if (c == quote) return true;
        switch (c) {
        case -1: error(r.loc(), errs, "Unexpected EOF"); return false;
        case '\n':
        // Raw line terminators end the literal with an error; only escaped ones (readEscape) are
        // allowed.
        case '\r': error(r.loc(), errs, "Unescaped line terminator in string literal"); return false;
        case '\\':
            if (!readEscape(r, out, errs)) return false;
            break;
        default: out += static_cast<char>(c); break;
        }
    }
}

bool readIdentifier(Reader& r, std::string& out, std::string* errs) {
    const int first = r.peek(0);
    // A first byte of 0x80 or above is accepted without a check; only ASCII starts are tested.
    if (!isIdentStartChar1B(first) && first < 0x80) {
        error(r.loc(), errs, "Invalid start character in identifier");
        return false;
    }
    out += static_cast<char>(r.get());
    for (;;) {
        const int c = r.peek(0);
        if (c < 0x80) {
            // The first byte that cannot continue the identifier is left unread for the caller.
            if (!isIdentStartChar1B(c) && !(c >= '0' && c <= '9')) return true;
        } else if (!isIdentPartChar(c, r.peek(1), r.peek(2))) {
            return true;
        }
        out += static_cast<char>(r.get());
    }
}

}  // namespace Json5::detail
