/*
 * Recursive-descent parser that builds a Json::Value from JSON5 text. parse wraps the stream in a
 * Reader, parses one value, and then allows only whitespace and comments before the end.
 * parseValue dispatches on the first significant byte; objects and arrays call back into
 * parseValue, so depth bounds the nesting.
 */
#include <kovra/loader/json5.h>

#include <limits>

namespace Json5::detail {
namespace {

bool isQuote(int c) { return c == '"' || c == '\''; }

// Skips white space and an optional comma before the next item. Returns false
// (with "Unexpected EOF") when the input ends; otherwise c holds the next byte.
bool nextItem(Reader& r, std::string* errs, int& c) {
    skipWhitespace(r);
    c = r.peek(0);
    // One comma is consumed if present, which makes commas optional: "[1 2]" gives two elements,
    // "[1,]" and "[,]" are accepted, but "[1,,2]" fails when the second comma reaches
    // parseKeyword.
    if (c == ',') {
        r.get();
        skipWhitespace(r);
        c = r.peek(0);
    }
    if (c < 0) {
        error(r.loc(), errs, "Unexpected EOF");
        return false;
    }
    return true;
}

bool parseKeyword(Reader& r, Json::Value& value, std::string* errs, Location start) {
    std::string word;
    // The whole identifier is read before matching, so "nullx" is an invalid keyword rather than
    // null followed by garbage.
    if (!readIdentifier(r, word, errs)) return false;
    if (word == "null") {
        value = Json::Value();
    } else if (word == "true") {
        value = true;
    } else if (word == "false") {
        value = false;
    } else if (word == "Infinity") {
        value = std::numeric_limits<double>::infinity();
    } else if (word == "NaN") {
        value = std::numeric_limits<double>::quiet_NaN();
    } else {
        error(start, errs, "Invalid keyword");
        return false;
    }
    return true;
}

}  // namespace

bool parseValue(Reader& r, Json::Value& value, std::string* errs, int depth) {
    // Depth drops only when an object or array is entered. With depth 0, "{}" succeeds, but
    // "{a:1}" fails because its member value is parsed at depth -1.
    if (depth < 0) {
        error(r.loc(), errs, "Depth limit reached");
        return false;
    }
    skipWhitespace(r);
    const Location start = r.loc();
    const int c = r.peek(0);
    switch (c) {
    case -1: error(start, errs, "Unexpected EOF"); return false;
    case '{': return parseObject(r, value, errs, depth - 1);
    case '[': return parseArray(r, value, errs, depth - 1);
    case '"':
    case '\'': {
        std::string text;
        if (!readStringLiteral(r, text, errs)) return false;
        value = Json::Value(text);
        return true;
    }
    case '+':
    case '-':
    case '.':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        return parseNumber(r, value, errs);
    // Any other byte, including letters, is read as a keyword; the matching is case-sensitive.
    default: return parseKeyword(r, value, errs, start);
    }
}

bool parseObject(Reader& r, Json::Value& value, std::string* errs, int depth) {
    r.get();
    value = Json::Value(Json::objectValue);
    std::string key;
    for (;;) {
        int c = 0;
        if (!nextItem(r, errs, c)) return false;
        if (c == '}') {
            r.get();
            return true;
        }
        key.clear();
        // A key is a quoted string or a bare identifier, so a numeric key such as {1:2} fails in
        // readIdentifier.
        if (!(isQuote(c) ? readStringLiteral(r, key, errs) : readIdentifier(r, key, errs)))
            return false;
        skipWhitespace(r);
        if (r.peek(0) != ':') {
            error(r.loc(), errs, "Expected colon ':'");
            return false;
        }
        r.get();
        // A repeated key replaces the earlier value whole.
        if (!parseValue(r, value[key], errs, depth)) return false;
    }
}

bool parseArray(Reader& r, Json::Value& value, std::string* errs, int depth) {
    r.get();
    value = Json::Value(Json::arrayValue);
    for (;;) {
        int c = 0;
        if (!nextItem(r, errs, c)) return false;
        if (c == ']') {
            r.get();
            return true;
        }
        // value[value.size()] appends a null element that parseValue then fills.
        if (!parseValue(r, value[value.size()], errs, depth)) return false;
    }
}

}  // namespace Json5::detail

namespace Json5 {

bool parse(std::istream& in, Json::Value& root, std::string* errs, int depth) {
    detail::Reader r(in);
    if (!detail::parseValue(r, root, errs, depth)) return false;
    detail::skipWhitespace(r);
    // Any byte left after trailing whitespace and comments fails the parse.
    if (r.peek(0) >= 0) {
        detail::error(r.loc(), errs, "Trailing garbage");
        return false;
    }
    return true;
}

}  // namespace Json5
