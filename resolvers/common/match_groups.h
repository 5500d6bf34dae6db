#pragma once

// The groups of one whole-text pattern match, kept as positions in the
// matched text, as std::smatch keeps them. Unlike a std::smatch they can also
// be set from a match remembered earlier for an equal text, and a few groups
// live in the object itself.

#include <cstddef>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace kovra::resolvers {

// A remembered group: offsets of its first and one-past-last character, or
// -1 for a group that took no part in the match.
using GroupSpan = std::pair<int, int>;

class MatchGroups {
public:
    struct Group {
        const char* first;
        const char* second;
        bool matched;
        std::string str() const { return matched ? std::string(first, second) : std::string(); }
    };

    // The groups of a regular-expression match of `text`.
    void assign(const std::string& text, const std::smatch& match);
    // The groups of a match of some text, kept with a copy of the text the
    // whole match covers (all groups lie within it).
    void assignCopy(const std::smatch& match);
    // The groups remembered for an equal text.
    void assign(const std::string& text, const GroupSpan* spans, std::size_t count);

    std::size_t size() const { return size_; }
    const Group& operator[](std::size_t n) const { return data()[n]; }
    const Group* begin() const { return data(); }
    const Group* end() const { return data() + size_; }
    // The offset of a group's first and one-past-last character in the text.
    GroupSpan span(std::size_t n) const;

private:
    static constexpr std::size_t kInline = 8;
    void resize(std::size_t size);
    // The groups of `match` over text_, where `base` stands at text_[0].
    void fill(const std::smatch& match, std::string::const_iterator base);
    Group* data() { return size_ <= kInline ? inline_ : overflow_.data(); }
    const Group* data() const { return size_ <= kInline ? inline_ : overflow_.data(); }

    const char* text_ = nullptr;
    std::size_t size_ = 0;
    Group inline_[kInline];
    std::vector<Group> overflow_;
    std::string copy_;
};

}  // namespace kovra::resolvers
