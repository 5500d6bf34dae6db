#include "regex_translation.h"

#include <cstdio>

namespace kovra::core::detail {
namespace {

// Thrown inside the writer for a construct whose meaning could differ.
struct Unsupported {};

// PCRE2's own limits: nesting of parentheses (its default, less the groups
// compileMode adds) and repeat counts.
constexpr int kMaxNesting = 200;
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

bool nullable(const Node& node) {
    switch (node.kind) {
        case Kind::Bytes:
            return false;
        case Kind::Group:
            return nullable(node.children.front());
        case Kind::Sequence:
            for (const Node& child : node.children)
                if (!nullable(child)) return false;
            return true;
        case Kind::Alternation:
            for (const Node& child : node.children)
                if (nullable(child)) return true;
            return false;
        case Kind::Repeat:
            return node.min == 0 || nullable(node.children.front());
        default:
            return true;
    }
}

class Writer {
public:
    Writer(const RegexSyntax& syntax, bool counted) : icase_(syntax.icase), counted_(counted) {}

    std::string write(const Node& node) {
        std::string out;
        switch (node.kind) {
            case Kind::Empty:
                break;
            case Kind::Bytes:
                if (node.literal)
                    appendByte(out, node.character);
                else
                    out = setText(node.bytes);
                break;
            case Kind::Backref:
                out = "\\g{" + std::to_string(node.number) + "}";
                break;
            case Kind::LineBegin:
            case Kind::WordBoundary:
                // libstdc++ runs a lookahead as a match of its own, which
                // starts where the lookahead stands: '^' and word boundaries
                // there see a beginning of text that PCRE2 does not.
                if (lookahead_ > 0) throw Unsupported{};
                out = node.kind == Kind::LineBegin ? "\\A" : node.negative ? "\\B" : "\\b";
                break;
            case Kind::LineEnd:
                out = "\\z";
                break;
            case Kind::Lookahead:
                ++lookahead_;
                out = (node.negative ? "(?!" : "(?=") + nested(node.children.front()) + ")";
                --lookahead_;
                break;
            case Kind::Group:
                // libstdc++ keeps what a group inside a lookahead took on its
                // way, even when the lookahead (or what follows it) failed;
                // PCRE2 takes it back.
                if (node.number > 0 && lookahead_ > 0) throw Unsupported{};
                out = (node.number > 0 ? "(" : "(?:") + nested(node.children.front()) + ")";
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
    std::string nested(const Node& node) {
        if (++nesting_ > kMaxNesting) throw Unsupported{};
        std::string out = write(node);
        --nesting_;
        return out;
    }

    std::string repeat(const Node& node) {
        const Node& child = node.children.front();
        // libstdc++ lets an unbounded loop pass twice without moving on,
        // PCRE2 once: the groups, and through a back-reference whether the
        // text matches, can then differ.
        if (node.unbounded && nullable(child)) loose_ = true;
        if (node.min > kMaxCount || (!node.unbounded && node.max > kMaxCount)) throw Unsupported{};
        std::string suffix;
        if (node.unbounded && node.min == 0)
            suffix = "*";
        else if (node.unbounded && node.min == 1)
            suffix = "+";
        else if (!node.unbounded && node.min == 0 && node.max == 1)
            suffix = "?";
        else if (node.unbounded)
            suffix = "{" + std::to_string(node.min) + ",}";
        else if (node.min == node.max)
            suffix = "{" + std::to_string(node.min) + "}";
        else
            suffix = "{" + std::to_string(node.min) + "," + std::to_string(node.max) + "}";
        if (node.lazy) suffix += '?';
        // A quantifier on a quantifier repeats it as a group.
        const bool grouped = child.kind == Kind::Repeat || (counted_ && node.unbounded);
        if (!grouped) return write(child) + suffix;
        return "(?:" + nested(child) + ")" + suffix;
    }

    // A byte set as a PCRE2 atom. PCRE2 runs caseless when std::regex does,
    // which widens a set by the other case of its letters: a set of
    // std::regex under icase mostly holds both already, and one that does not
    // ("[[:upper:]]" under icase, say) is written where caseless is off.
    std::string setText(const ByteSet& set) {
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
                if (set[static_cast<std::size_t>(c)] != set[static_cast<std::size_t>(c + 32)])
                    return "(?-i:" + out + ")";
        return out;
    }

public:
    bool loose_ = false;

private:
    bool icase_;
    bool counted_;
    int nesting_ = 1;
    int lookahead_ = 0;
};

}  // namespace

std::optional<Pcre2Translation> translateForPcre2(const RegexSyntax& syntax, bool counted) {
    using namespace std::regex_constants;
    if ((syntax.flags & ~(ECMAScript | icase | optimize)) != syntax_option_type()) return std::nullopt;
    if (!syntax.classic_locale) return std::nullopt;
    try {
        Writer writer(syntax, counted);
        Pcre2Translation translation{writer.write(syntax.root), true};
        if (writer.loose_) {
            // A second empty pass can change what a group holds, and through
            // a back-reference whether the text matches.
            if (syntax.has_backref) return std::nullopt;
            translation.exact = false;
        }
        return translation;
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

}  // namespace kovra::core::detail
