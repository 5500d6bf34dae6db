/*
 * Reads an ECMAScript pattern into a RegexNode tree by recursive descent. Atoms that stand for a
 * set of bytes ('.', bracket expressions, \d-style classes) are resolved by probe. probe compiles
 * the atom alone as a std::regex in the pattern's locale and tests each of the 256 one-byte
 * strings, caching the results per atom, flags and locale name. parseRegexSyntax checks the flags
 * and fills the case table and word set of a RegexSyntax, then runs Parser, which counts captures
 * and notes back-references in that same RegexSyntax. Any construct the parser does not take
 * throws Unsupported, which becomes an empty optional.
 */
#include "regex_syntax.h"

#include <locale>
#include <map>
#include <mutex>
#include <utility>

namespace kovra::core::detail {
namespace {

// Thrown inside the parser for a pattern it does not take.
struct Unsupported {};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The byte sets probed so far, by atom, flags and locale name.
struct KnownSets {
    std::mutex mutex;
    // Keyed by atom plus a flag suffix and by locale name; for "\\d" under icase and collate the
    // key is ("\\d/ic", name).
    std::map<std::pair<std::string, std::string>, ByteSet> sets;  // under mutex
};

// The bytes that std::regex itself matches with a one-atom pattern, in the
// judge's locale. The same atoms ("\\d", ".") come back in pattern after
// pattern: the sets are kept for the process, per locale name (a locale
// without a name is probed each time). Never destroyed, lock and all: a
// thread may compile a pattern while the program exits.
ByteSet probe(const std::string& atom, std::regex_constants::syntax_option_type flags, const std::locale& locale) {
    static KnownSets& known = *new KnownSets;
    // Once the cache holds this many sets, new sets are still probed and returned but not stored.
    constexpr std::size_t kMaxKnown = 4096;
    const std::string name = locale.name();
    // An unnamed locale reports "*" as its name, so its sets cannot be told apart by name and are
    // never cached.
    const bool keep = name != "*";
    const auto key = std::make_pair(atom + (flags & std::regex_constants::icase ? "/i" : "/") +
                                        (flags & std::regex_constants::collate ? "c" : ""),
                                    name);
    if (keep) {
        std::lock_guard<std::mutex> lock(known.mutex);
        // The lock is released between lookup and insert; two threads may probe the same key, and
        // emplace keeps the first set stored.
        if (auto found = known.sets.find(key); found != known.sets.end()) return found->second;
    }
    ByteSet set;
    try {
        std::regex single;
        single.imbue(locale);
        single.assign(atom, flags);
        for (int b = 0; b < 256; ++b)
            set[static_cast<std::size_t>(b)] = std::regex_match(std::string(1, static_cast<char>(b)), single);
    } catch (const std::regex_error&) {
        // An atom std::regex refuses alone, such as a bracket it cannot compile, makes the whole
        // pattern unsupported.
        throw Unsupported{};
    }
    if (keep) {
        std::lock_guard<std::mutex> lock(known.mutex);
        if (known.sets.size() < kMaxKnown) known.sets.emplace(key, set);
    }
    return set;
}

using Node = RegexNode;
using Kind = RegexNode::Kind;

class Parser {
public:
    Parser(const std::string& pattern, RegexSyntax& syntax, const std::locale& locale)
        : p_(pattern), syntax_(syntax), locale_(locale) {}

    Node run() {
        Node whole = disjunction();
        // disjunction stops at an unmatched ')', so "a)b" leaves text unread and is refused here.
        if (at_ != p_.size()) throw Unsupported{};
        return whole;
    }

private:
    bool more() const { return at_ < p_.size(); }
    char peek(std::size_t ahead = 0) const {
        // Running off the end (a trailing backslash, an unclosed group or bracket) is refused
        // rather than read past.
        if (at_ + ahead >= p_.size()) throw Unsupported{};
        return p_[at_ + ahead];
    }
    void expect(char c) {
        if (peek() != c) throw Unsupported{};
        ++at_;
    }

    // Nesting is counted here, where every group and lookahead passes.
    Node disjunction() {
        // nesting_ starts at -1, so the whole pattern is level 0; in "((a))" the inner disjunction
        // is level 2, and level 251 is refused.
        if (++nesting_ > kMaxRegexNesting) throw Unsupported{};
        Node first = alternative();
        if (!more() || p_[at_] != '|') {
            --nesting_;
            return first;
        }
        Node choice;
        choice.kind = Kind::Alternation;
        choice.children.push_back(std::move(first));
        while (more() && p_[at_] == '|') {
            ++at_;
            choice.children.push_back(alternative());
        }
        --nesting_;
        return choice;
    }

    Node alternative() {
        Node sequence;
        sequence.kind = Kind::Sequence;
        while (more() && p_[at_] != '|' && p_[at_] != ')') sequence.children.push_back(term());
        // An empty alternative, as the middle one of "a||b" or the body of "()", becomes an Empty
        // node.
        if (sequence.children.empty()) return Node{};
        // A single term is returned unwrapped rather than as a one-child Sequence.
        if (sequence.children.size() == 1) return std::move(sequence.children.front());
        return sequence;
    }

    Node term() {
        const char c = p_[at_];
        if (c == '^' || c == '$') {
            ++at_;
            Node anchor;
            anchor.kind = c == '^' ? Kind::LineBegin : Kind::LineEnd;
            return anchor;
        }
        // Word boundaries are handled before atom, which would otherwise read "\b" as the literal
        // 'b'.
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            Node boundary;
            boundary.kind = Kind::WordBoundary;
            boundary.negative = p_[at_ + 1] == 'B';
            at_ += 2;
            return boundary;
        }
        // Lookaheads take no quantifier here: the node returns before the loop below.
        if (c == '(' && at_ + 2 < p_.size() && p_[at_ + 1] == '?' && (p_[at_ + 2] == '=' || p_[at_ + 2] == '!')) {
            Node look;
            look.kind = Kind::Lookahead;
            look.negative = p_[at_ + 2] == '!';
            at_ += 3;
            look.children.push_back(disjunction());
            expect(')');
            return look;
        }
        Node piece = atom();
        int stacked = 0;
        // In "a*+" at level 0 the first quantifier checks 0 and the second 1 against the limit,
        // each wrapping the previous piece.
        while (more() && (p_[at_] == '*' || p_[at_] == '+' || p_[at_] == '?' || p_[at_] == '{')) {
            // Each quantifier on a quantifier nests one level deeper.
            if (nesting_ + stacked++ > kMaxRegexNesting) throw Unsupported{};
            Node repeat = quantifier();
            repeat.children.push_back(std::move(piece));
            piece = std::move(repeat);
        }
        return piece;
    }

    // Reads one quantifier into a Repeat node without its child.
    Node quantifier() {
        Node repeat;
        repeat.kind = Kind::Repeat;
        const char c = p_[at_++];
        if (c == '*') {
            repeat.unbounded = true;
        } else if (c == '+') {
            repeat.min = 1;
            repeat.unbounded = true;
        } else if (c == '?') {
            // '?' keeps the default min of 0, giving {0,1}.
            repeat.max = 1;
        } else {
            // "{3}" gives min = max = 3, "{3,}" min 3 unbounded, "{3,5}" min 3 and max 5; a
            // missing digit ("{,5}") fails in count.
            repeat.min = count();
            repeat.max = repeat.min;
            if (peek() == ',') {
                ++at_;
                if (peek() == '}')
                    repeat.unbounded = true;
                else
                    repeat.max = count();
            }
            expect('}');
        }
        // A '?' straight after any quantifier makes it lazy, as in "a+?" or "a{2,4}?".
        if (more() && p_[at_] == '?') {
            ++at_;
            repeat.lazy = true;
        }
        return repeat;
    }

    unsigned long count() {
        // Counts past this are beyond what std::regex accepts (its states
        // would run out) or what guardedRegexCompile lets it read.
        constexpr unsigned long kMaxCount = 1000000000UL;
        std::size_t digits = 0;
        unsigned long value = 0;
        while (more() && p_[at_] >= '0' && p_[at_] <= '9') {
            value = value * 10 + static_cast<unsigned long>(p_[at_] - '0');
            // Checked after each digit, so "{1000000001}" is refused at its last digit.
            if (value > kMaxCount) throw Unsupported{};
            ++at_;
            ++digits;
        }
        if (digits == 0) throw Unsupported{};
        return value;
    }

    Node atom() {
        const char c = p_[at_];
        switch (c) {
            case '.':
                ++at_;
                return set(probe(".", syntax_.flags, locale_));
            case '[':
                return set(probe(bracket(), syntax_.flags, locale_));
            case '(': {
                // Only "(?:" is non-capturing; lookaheads were taken by term before atom is
                // reached.
                const bool capturing = !(at_ + 2 < p_.size() && p_[at_ + 1] == '?' && p_[at_ + 2] == ':');
                at_ += capturing ? 1 : 3;
                Node group;
                group.kind = Kind::Group;
                // Captures are numbered in order of their opening parenthesis: in "(a(b))" the
                // outer group is 1 and the inner 2.
                if (capturing) group.number = ++syntax_.captures;
                group.children.push_back(disjunction());
                expect(')');
                return group;
            }
            case '\\':
                return escape();
            case '*':
            case '+':
            case '?':
            case '{':
            case '|':
            case ')':
                // A quantifier with nothing to repeat ("*a", "a|*") or a stray '|' or ')' at atom
                // position is refused.
                throw Unsupported{};
            default:
                ++at_;
                return literal(static_cast<unsigned char>(c));
        }
    }

    Node escape() {
        const char e = peek(1);
        at_ += 2;
        switch (e) {
            case 'd':
            case 'D':
            case 's':
            case 'S':
            case 'w':
            case 'W':
                return set(probe(std::string("\\") + e, syntax_.flags, locale_));
            case '0':
                return literal(0);
            case 'f':
                return literal('\f');
            case 'n':
                return literal('\n');
            case 'r':
                return literal('\r');
            case 't':
                return literal('\t');
            case 'v':
                return literal('\v');
            case 'c': {
                // libstdc++ reads "\cX" as X itself.
                const char x = peek();
                ++at_;
                return literal(static_cast<unsigned char>(x));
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
                return literal(static_cast<unsigned char>(value & 0xFF));
            }
            default:
                break;
        }
        // Digits after the first are read greedily: "\12" is back-reference 12, and six digits or
        // more are refused.
        if (e >= '1' && e <= '9') {
            std::string number(1, e);
            while (more() && p_[at_] >= '0' && p_[at_] <= '9') number += p_[at_++];
            if (number.size() > 5) throw Unsupported{};
            Node backref;
            backref.kind = Kind::Backref;
            backref.number = std::stoi(number);
            syntax_.has_backref = true;
            return backref;
        }
        // Any other escaped character, such as "\." or "\(", stands for itself.
        return literal(static_cast<unsigned char>(e));
    }

    // The text of a bracket expression, from '[' to its ']'. ECMAScript ends
    // it at the first unescaped ']', even right after '[' or "[^"; "[:name:]",
    // "[.x.]" and "[=x=]" inside run to the first ":]", ".]" or "=]".
    std::string bracket() {
        // The returned text keeps both brackets, so probe compiles exactly the bracket std::regex
        // would see.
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
                // Skips the escape and, after "\c", one more character, so "[\]]" does not end at
                // the escaped ']'.
                if (e == 'c') ++at_;  // "\cX" takes X whatever it is
                continue;
            }
            if (c == '[' && at_ + 1 < p_.size() && (p_[at_ + 1] == ':' || p_[at_ + 1] == '.' || p_[at_ + 1] == '=')) {
                const char kind = p_[at_ + 1];
                at_ += 2;
                while (peek() != kind) ++at_;
                ++at_;
                expect(']');
                continue;
            }
            ++at_;
        }
    }

    // Sets from probe already reflect icase and the locale, so they are stored as given.
    Node set(const ByteSet& bytes) {
        Node node;
        node.kind = Kind::Bytes;
        node.bytes = bytes;
        return node;
    }

    Node literal(unsigned char c) {
        Node node;
        node.kind = Kind::Bytes;
        node.literal = true;
        node.character = c;
        if (!syntax_.icase) {
            node.bytes.set(c);
            return node;
        }
        // Under icase every byte with the same lowercase joins the set; with the classic table,
        // 'a' gives {'A', 'a'}.
        for (int b = 0; b < 256; ++b)
            if (syntax_.lower[b] == syntax_.lower[c]) node.bytes.set(static_cast<std::size_t>(b));
        return node;
    }

    const std::string& p_;
    RegexSyntax& syntax_;
    const std::locale& locale_;
    // Read position in p_; every consumer advances it past what it takes.
    std::size_t at_ = 0;
    // The whole pattern is level 0, each group or lookahead one deeper.
    int nesting_ = -1;
};

}  // namespace

std::optional<RegexSyntax> parseRegexSyntax(const std::string& pattern,
                                            std::regex_constants::syntax_option_type flags,
                                            const std::locale& locale) {
    using namespace std::regex_constants;
    // optimize changes no matching, so it is accepted along with the flags that do.
    const syntax_option_type known = ECMAScript | icase | optimize | collate;
    if ((flags & ~known) != syntax_option_type() || (flags & ECMAScript) == syntax_option_type())
        return std::nullopt;
    RegexSyntax syntax;
    syntax.flags = flags;
    syntax.icase = (flags & icase) != syntax_option_type();
    // Recorded so the writer can tell whether literals may be written as themselves.
    syntax.classic_locale = locale == std::locale::classic();
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    for (int b = 0; b < 256; ++b)
        syntax.lower[b] = static_cast<unsigned char>(ctype.tolower(static_cast<char>(b)));
    try {
        // The word set is probed without icase so that it holds exactly the bytes \w matches, not
        // widened by case.
        syntax.word = probe("\\w", ECMAScript, locale);
        syntax.root = Parser(pattern, syntax, locale).run();
    } catch (const Unsupported&) {
        return std::nullopt;
    }
    return syntax;
}

}  // namespace kovra::core::detail
