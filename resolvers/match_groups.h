#pragma once

// The groups of one whole-text pattern match, kept as positions in the
// matched text, as std::smatch keeps them. Unlike a std::smatch they can also
// be set from a match remembered earlier for an equal text.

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
        const char* first = nullptr;
        const char* second = nullptr;
        bool matched = false;
        std::string str() const { return matched ? std::string(first, second) : std::string(); }
    };

    // The groups of a regular-expression match of `text`.
    void assign(const std::string& text, const std::smatch& match);
    // The groups of a match of some text, kept with a copy of the text the
    // whole match covers (all groups lie within it).
    void assignCopy(const std::smatch& match);
    // The groups remembered for an equal text.
    void assign(const std::string& text, const std::vector<GroupSpan>& spans);
    // The groups as offsets, to be remembered.
    void spans(std::vector<GroupSpan>& out) const;

    std::size_t size() const { return groups_.size(); }
    const Group& operator[](std::size_t n) const { return groups_[n]; }
    std::vector<Group>::const_iterator begin() const { return groups_.begin(); }
    std::vector<Group>::const_iterator end() const { return groups_.end(); }

private:
    const char* text_ = nullptr;
    std::vector<Group> groups_;
    std::string copy_;
};

}  // namespace kovra::resolvers
