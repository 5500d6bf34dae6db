#include "regex_translation.h"

#include <bitset>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace kovra::core::detail {
namespace {

// Thrown inside the translator for a construct whose meaning could differ.
struct Unsupported {};

using ByteSet = std::bitset<256>;

// Deeper nesting than PCRE2 accepts by default; such patterns keep std::regex.
constexpr int kMaxNesting = 200;
constexpr unsigned long kMaxCount = 65535;

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

void appendByte(std::string& out, unsigned char c) {
    if (isAsciiAlnum(c)) {
        out += static_cast<char>(c);
        return;
    }
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x{%02x}", c);
    out += buffer;
}

class Translator {
public:
    Translator(const std::string& pattern, std::regex_constants::syntax_option_type flags, bool counted)
        : p_(pattern), flags_(flags), icase_((flags & std::regex_constants::icase) != 0), counted_(counted) {}

    Pcre2Translation run() {
        Piece whole = disjunction();
        if (at_ != p_.size()) throw Unsupported{};
        // A second empty pass can change what a group holds, and through a
        // back-reference whether the text matches.
        if (loose_ && backref_) throw Unsupported{};
        return {whole.text, !loose_};
    }

private:
    struct Piece {
        std::string text;
        bool nullable = true;
    };

    bool more() const { return at_ < p_.size(); }
    char peek(std::size_t ahead = 0) const {
        if (at_ + ahead >= p_.size()) throw Unsupported{};
        return p_[at_ + ahead];
    }

    Piece disjunction() {
        if (++nesting_ > kMaxNesting) throw Unsupported{};
        Piece result = alternative();
        while (more() && p_[at_] == '|') {
            ++at_;
            Piece next = alternative();
            result.text += '|';
            result.text += next.text;
            result.nullable = result.nullable || next.nullable;
        }
        --nesting_;
        return result;
    }

    Piece alternative() {
        Piece sequence;
        while (more() && p_[at_] != '|' && p_[at_] != ')') {
            Piece next = term();
            sequence.text += next.text;
            sequence.nullable = sequence.nullable && next.nullable;
        }
        return sequence;
    }

    Piece term() {
        const char c = p_[at_];
        if (c == '^' || c == '$') {
            // libstdc++ runs a lookahead as a match of its own, which starts
            // where the lookahead stands: '^' and word boundaries there see
            // a beginning of text that PCRE2 does not.
            if (c == '^' && lookahead_ > 0) throw Unsupported{};
            ++at_;
            return {c == '^' ? "\\A" : "\\z", true};
        }
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            if (lookahead_ > 0) throw Unsupported{};
            const bool boundary = p_[at_ + 1] == 'b';
            at_ += 2;
            return {boundary ? "\\b" : "\\B", true};
        }
        if (c == '(' && at_ + 2 < p_.size() && p_[at_ + 1] == '?' &&
            (p_[at_ + 2] == '=' || p_[at_ + 2] == '!')) {
            const bool negative = p_[at_ + 2] == '!';
            at_ += 3;
            ++lookahead_;
            const int captures_before = captures_;
            Piece body = disjunction();
            --lookahead_;
            expect(')');
            // libstdc++ keeps what groups inside a failed negative lookahead
            // took on their way; PCRE2 leaves them unset.
            if (negative && captures_ != captures_before) throw Unsupported{};
            return {(negative ? "(?!" : "(?=") + body.text + ")", true};
        }
        Piece piece = atom();
        bool first = true;
        while (more() && (p_[at_] == '*' || p_[at_] == '+' || p_[at_] == '?' || p_[at_] == '{')) {
            bool unbounded = false;
            const std::string suffix = quantifier(piece.nullable, unbounded);
            const bool grouped = !first || (counted_ && unbounded);
            piece.text = grouped ? "(?:" + piece.text + ")" + suffix : piece.text + suffix;
            first = false;
        }
        return piece;
    }

    // Reads one quantifier and gives its PCRE2 text; `nullable` is updated
    // for the quantified piece, `unbounded` tells a loop without upper bound.
    std::string quantifier(bool& nullable, bool& unbounded) {
        const char c = p_[at_++];
        unsigned long min = 0;
        bool bounded = true;
        std::string text;
        if (c == '*') {
            bounded = false;
            text = "*";
        } else if (c == '+') {
            min = 1;
            bounded = false;
            text = "+";
        } else if (c == '?') {
            text = "?";
        } else {
            min = count();
            unsigned long max = min;
            if (peek() == ',') {
                ++at_;
                if (peek() == '}') {
                    bounded = false;
                } else {
                    max = count();
                }
            }
            expect('}');
            text = "{" + std::to_string(min);
            if (!bounded)
                text += ",";
            else if (max != min)
                text += "," + std::to_string(max);
            text += "}";
        }
        if (more() && p_[at_] == '?') {
            ++at_;
            text += '?';
        }
        // libstdc++ lets an unbounded loop pass twice without moving on,
        // PCRE2 once: the groups can then differ.
        if (!bounded && nullable) loose_ = true;
        nullable = nullable || min == 0;
        unbounded = !bounded;
        return text;
    }

    unsigned long count() {
        std::size_t digits = 0;
        unsigned long value = 0;
        while (more() && p_[at_] >= '0' && p_[at_] <= '9') {
            value = value * 10 + static_cast<unsigned long>(p_[at_] - '0');
            if (value > kMaxCount) throw Unsupported{};
            ++at_;
            ++digits;
        }
        if (digits == 0) throw Unsupported{};
        return value;
    }

    void expect(char c) {
        if (peek() != c) throw Unsupported{};
        ++at_;
    }

    Piece atom() {
        const char c = p_[at_];
        switch (c) {
            case '.':
                ++at_;
                return {setText(probe(".")), false};
            case '[':
                return {setText(probe(bracket())), false};
            case '(': {
                const bool capturing = !(at_ + 2 < p_.size() && p_[at_ + 1] == '?' && p_[at_ + 2] == ':');
                at_ += capturing ? 1 : 3;
                captures_ += capturing;
                Piece body = disjunction();
                expect(')');
                return {(capturing ? "(" : "(?:") + body.text + ")", body.nullable};
            }
            case '\\':
                return escape();
            case '*':
            case '+':
            case '?':
            case '{':
            case '|':
            case ')':
                throw Unsupported{};
            default:
                ++at_;
                return {literal(static_cast<unsigned char>(c)), false};
        }
    }

    Piece escape() {
        const char e = peek(1);
        at_ += 2;
        switch (e) {
            case 'd':
            case 'D':
            case 's':
            case 'S':
            case 'w':
            case 'W':
                return {setText(probe(std::string("\\") + e)), false};
            case '0':
                return {literal(0), false};
            case 'f':
                return {literal('\f'), false};
            case 'n':
                return {literal('\n'), false};
            case 'r':
                return {literal('\r'), false};
            case 't':
                return {literal('\t'), false};
            case 'v':
                return {literal('\v'), false};
            case 'c': {
                // libstdc++ reads "\cX" as X itself.
                const char x = peek();
                ++at_;
                return {literal(static_cast<unsigned char>(x)), false};
            }
            case 'x':
            case 'u': {
                const int digits = e == 'x' ? 2 : 4;
                unsigned value = 0;
                for (int i = 0; i < digits; ++i) {
                    const char h = peek();
                    if (!isHexDigit(h)) throw Unsupported{};
                    value = value * 16 + static_cast<unsigned>(hexValue(h));
                    ++at_;
                }
                // Stored in one char: the low byte stays.
                return {literal(static_cast<unsigned char>(value & 0xFF)), false};
            }
            default:
                break;
        }
        if (e >= '1' && e <= '9') {
            std::string number(1, e);
            while (more() && p_[at_] >= '0' && p_[at_] <= '9') number += p_[at_++];
            if (number.size() > 5) throw Unsupported{};
            backref_ = true;
            return {"\\g{" + number + "}", true};
        }
        return {literal(static_cast<unsigned char>(e)), false};
    }

    // The text of a bracket expression, from '[' to its ']'. ECMAScript ends
    // it at the first unescaped ']', even right after '[' or "[^".
    std::string bracket() {
        const std::size_t start = at_;
        ++at_;
        if (more() && p_[at_] == '^') ++at_;
        while (true) {
            const char c = peek();
            if (c == ']') {
                ++at_;
                return p_.substr(start, at_ - start);
            }
            if (c == '\\') {
                const char e = peek(1);
                at_ += 2;
                if (e == 'c') ++at_;  // "\cX" takes X whatever it is
                continue;
            }
            if (c == '[') {
                const char next = peek(1);
                if (next == ':' || next == '.' || next == '=') throw Unsupported{};
            }
            ++at_;
        }
    }

    std::string literal(unsigned char c) {
        std::string out;
        appendByte(out, c);
        return out;
    }

    // The bytes that std::regex itself matches with a one-atom pattern. The
    // same atoms ("\\d", ".") come back in pattern after pattern: the sets
    // are kept for the process (the locale is always the classic one here).
    ByteSet probe(const std::string& atom) {
        static std::mutex mutex;
        static std::map<std::pair<std::string, bool>, ByteSet> known;
        constexpr std::size_t kMaxKnown = 4096;
        const auto key = std::make_pair(atom, icase_);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (auto found = known.find(key); found != known.end()) return found->second;
        }
        ByteSet set;
        try {
            const std::regex single(atom, flags_);
            for (int b = 0; b < 256; ++b)
                set[static_cast<std::size_t>(b)] =
                    std::regex_match(std::string(1, static_cast<char>(b)), single);
        } catch (const std::regex_error&) {
            throw Unsupported{};
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (known.size() < kMaxKnown) known.emplace(key, set);
        return set;
    }

    // A byte set as a PCRE2 atom. PCRE2 runs caseless when std::regex does,
    // which widens a set by the other case of its letters: a set of
    // std::regex under icase already holds both, so nothing changes.
    std::string setText(const ByteSet& set) {
        if (icase_)
            for (int c = 'A'; c <= 'Z'; ++c)
                if (set[static_cast<std::size_t>(c)] != set[static_cast<std::size_t>(c + 32)])
                    throw Unsupported{};
        if (set.none()) return "(?:(?!))";
        std::string out = "[";
        for (int b = 0; b < 256;) {
            if (!set[static_cast<std::size_t>(b)]) {
                ++b;
                continue;
            }
            int last = b;
            while (last + 1 < 256 && set[static_cast<std::size_t>(last + 1)]) ++last;
            appendByte(out, static_cast<unsigned char>(b));
            if (last > b) {
                out += '-';
                appendByte(out, static_cast<unsigned char>(last));
            }
            b = last + 1;
        }
        out += ']';
        return out;
    }

    const std::string& p_;
    std::regex_constants::syntax_option_type flags_;
    bool icase_;
    std::size_t at_ = 0;
    int nesting_ = 0;
    int lookahead_ = 0;
    bool counted_;
    int captures_ = 0;
    bool loose_ = false;
    bool backref_ = false;
};

}  // namespace

std::optional<Pcre2Translation> translateForPcre2(const std::string& pattern,
                                                  std::regex_constants::syntax_option_type flags,
                                                  const std::regex& judge, bool counted) {
    using namespace std::regex_constants;
    const syntax_option_type known = ECMAScript | icase;
    if ((flags & ~known) != syntax_option_type() || (flags & ECMAScript) == syntax_option_type())
        return std::nullopt;
    if (judge.getloc() != std::locale::classic()) return std::nullopt;
    try {
        return Translator(pattern, flags, counted).run();
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

}  // namespace kovra::core::detail
