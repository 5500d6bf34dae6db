#include "regex_translation.h"

#include <cstdio>
#include <vector>

namespace kovra::core::detail {
namespace {

// Thrown inside the writer for what PCRE2 cannot take as written.
struct Unsupported {};

// PCRE2's largest repeat count.
constexpr unsigned long kMaxCount = 65535;

using Node = RegexNode;
using Kind = RegexNode::Kind;

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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

// What PCRE2's own tables (those of the classic locale) call a word
// character and how they fold case: a pattern of another locale that agrees
// with them keeps PCRE2's word boundaries and caseless back-references.
ByteSet classicWord() {
    ByteSet word;
    for (int c = 0; c < 256; ++c) word[static_cast<std::size_t>(c)] = isAsciiAlnum(static_cast<unsigned char>(c)) || c == '_';
    return word;
}

bool foldsAsClassic(const RegexSyntax& syntax) {
    for (int c = 0; c < 256; ++c) {
        const int lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        if (syntax.lower[c] != lower) return false;
    }
    return true;
}

class Writer {
public:
    Writer(const RegexSyntax& syntax, bool counted)
        : icase_(syntax.icase),
          counted_(counted),
          literal_sets_(!syntax.classic_locale),
          word_(syntax.word),
          classic_word_(syntax.word == classicWord()) {
        if (syntax.icase && syntax.has_backref && !foldsAsClassic(syntax)) throw Unsupported{};
    }

    std::string write(const Node& node) {
        std::string out;
        switch (node.kind) {
            case Kind::Empty:
                break;
            case Kind::Bytes:
                if (node.literal && !literal_sets_)
                    appendByte(out, node.character);
                else
                    out = setText(node.bytes);
                break;
            case Kind::Backref:
                out = "\\g{" + std::to_string(node.number) + "}";
                break;
            case Kind::LineBegin:
                out = "\\A";
                break;
            case Kind::WordBoundary:
                out = wordBoundary(node.negative);
                break;
            case Kind::LineEnd:
                out = "\\z";
                break;
            case Kind::Lookahead:
                out = (node.negative ? "(?!" : "(?=") + write(node.children.front()) + ")";
                break;
            case Kind::Group:
                out = (node.number > 0 ? "(" : "(?:") + write(node.children.front()) + ")";
                break;
            case Kind::Sequence:
                for (const Node& child : node.children) out += write(child);
                break;
            case Kind::Alternation:
                for (std::size_t i = 0; i < node.children.size(); ++i) {
                    if (i > 0) out += '|';
                    out += write(node.children[i]);
                }
                break;
            case Kind::Repeat:
                out = repeat(node);
                break;
        }
        return out;
    }

private:
    std::string repeat(const Node& node) {
        const Node& child = node.children.front();
        if (!node.unbounded && node.max == 0) return neverEntered(child);
        // A quantifier on a quantifier repeats it as a group. A count past
        // PCRE2's, x{m,n}, is written as x{65535} repeated, then the rest of
        // m, then x{0,n-m}.
        const bool grouped = child.kind == Kind::Repeat || (counted_ && node.unbounded);
        const std::string atom = grouped ? "(?:" + write(child) + ")" : write(child);
        unsigned long min = node.min;
        unsigned long max = node.max;
        std::string out;
        if (min > kMaxCount) {
            out = "(?:" + atom + "{" + std::to_string(kMaxCount) + "}){" + std::to_string(min / kMaxCount) + "}";
            if (min % kMaxCount) out += atom + "{" + std::to_string(min % kMaxCount) + "}";
            if (!node.unbounded) max -= min;
            min = 0;
            if (!node.unbounded && max == 0) return out;
        }
        if (!node.unbounded && max > kMaxCount) throw Unsupported{};
        std::string suffix;
        if (node.unbounded && min == 0)
            suffix = "*";
        else if (node.unbounded && min == 1)
            suffix = "+";
        else if (!node.unbounded && min == 0 && max == 1)
            suffix = "?";
        else if (node.unbounded)
            suffix = "{" + std::to_string(min) + ",}";
        else if (min == max)
            suffix = "{" + std::to_string(min) + "}";
        else
            suffix = "{" + std::to_string(min) + "," + std::to_string(max) + "}";
        if (node.lazy) suffix += '?';
        return out + atom + suffix;
    }

    // What repeats at most zero times ({0}, {0,0}) matches the empty text and
    // sets none of its groups, whatever it holds. PCRE2 10.42 still reads a
    // lookahead inside such a group for the text a match must start with
    // ("(?:a|(?=b)){0}x" would need a 'b'), so the body is left out: its
    // groups alone stay, in a branch that never runs, so that the ones after
    // it keep their numbers.
    static std::string neverEntered(const Node& body) {
        int groups = 0;
        std::vector<const Node*> open{&body};
        while (!open.empty()) {
            const Node* node = open.back();
            open.pop_back();
            if (node->kind == Kind::Group && node->number > 0) ++groups;
            for (const Node& child : node->children) open.push_back(&child);
        }
        if (groups == 0) return "";
        std::string out = "(?:(?!)";
        for (int i = 0; i < groups; ++i) out += "()";
        return out + ")?";
    }

    // PCRE2's \b and \B where its word characters are std::regex's; else the
    // same test written with the locale's word characters: a word character
    // on exactly one side.
    std::string wordBoundary(bool negative) {
        if (classic_word_) return negative ? "\\B" : "\\b";
        const std::string w = setText(word_, false);
        if (negative) return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
        return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
    }

    // A byte set as a PCRE2 atom. PCRE2 runs caseless when std::regex does,
    // which widens a set by the other case of its letters: a set of
    // std::regex under icase mostly holds both already, and one that does not
    // ("[[:upper:]]" under icase, say) is written where caseless is off.
    std::string setText(const ByteSet& set, bool widened = true) {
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
        if (icase_)
            for (int c = 'A'; c <= 'Z'; ++c)
                if (!widened || set[static_cast<std::size_t>(c)] != set[static_cast<std::size_t>(c + 32)])
                    return "(?-i:" + out + ")";
        return out;
    }

    bool icase_;
    bool counted_;
    bool literal_sets_;
    ByteSet word_;
    bool classic_word_;
};

}  // namespace

std::optional<std::string> translateForPcre2(const RegexSyntax& syntax, bool counted) {
    using namespace std::regex_constants;
    if ((syntax.flags & ~(ECMAScript | icase | optimize | collate)) != syntax_option_type()) return std::nullopt;
    try {
        Writer writer(syntax, counted);
        return writer.write(syntax.root);
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

}  // namespace kovra::core::detail
