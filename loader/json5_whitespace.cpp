/*
 * Skips JSON5 whitespace and comments. skipWhitespace repeatedly consumes one-, two- or three-byte
 * whitespace, line comments and block comments, and stops at the first byte that starts none of
 * these, leaving that byte unread; a '/' not followed by '/' or '*' is left for the caller.
 */
#include <kovra/loader/json5.h>

namespace Json5::detail {
namespace {

// Consumes a block comment after its "/*": it ends when the last two bytes
// consumed are '*' and '/'; an unclosed comment runs to the end of input.
void skipBlockComment(Reader& r) {
    int before = r.get();
    if (before < 0) return;
    int last = r.get();
    while (last >= 0 && !(before == '*' && last == '/')) {
        before = last;
        last = r.get();
    }
}

}  // namespace

void skipPastLineTerminator(Reader& r) {
    for (;;) {
        const int c = r.get();
        // For CRLF, only the CR is consumed here; the LF is left for the loop in skipWhitespace.
        if (c < 0 || c == '\n' || c == '\r') return;
        // c is already consumed, so the two peeked bytes complete the three-byte sequence.
        if (c == 0xE2 && isUtf8LineTerminator3B(c, r.peek(0), r.peek(1))) {
            r.get();
            r.get();
            return;
        }
    }
}

void skipWhitespace(Reader& r) {
    for (;;) {
        const int c = r.peek(0);
        if (isUtf8Whitespace1B(c)) {
            r.get();
        } else if (c >= 0x80) {
            const int c1 = r.peek(1);
            if (isUtf8Whitespace2B(c, c1)) {
                r.get();
                r.get();
            } else if (isUtf8Whitespace3B(c, c1, r.peek(2))) {
                r.get();
                r.get();
                r.get();
            } else {
                return;
            }
        } else if (c == '/') {
            const int c1 = r.peek(1);
            if (c1 == '/') {
                r.get();
                r.get();
                skipPastLineTerminator(r);
            } else if (c1 == '*') {
                r.get();
                r.get();
                skipBlockComment(r);
            } else {
                return;
            }
        } else {
            return;
        }
    }
}

}  // namespace Json5::detail
