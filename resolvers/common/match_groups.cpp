/*
 * Converts regex matches, or spans remembered from an earlier match, into groups that point into
 * `text_`, so a later `span` can turn them back into offsets; up to eight groups sit in `inline_`,
 * more in `overflow_`.
 */
#include "match_groups.h"

namespace kovra::resolvers {

void MatchGroups::resize(std::size_t size) {
    size_ = size;
    // With eight or fewer groups `data()` reads `inline_`, so `overflow_` is left as it is.
    if (size > kInline) overflow_.resize(size);
}

void MatchGroups::fill(const std::smatch& match, std::string::const_iterator base) {
    resize(match.size());
    Group* groups = data();
    for (std::size_t n = 0; n < match.size(); ++n) {
        const auto& group = match[n];
        Group& out = groups[n];
        out.matched = group.matched;
        // Offsets are taken from `base`: in `assignCopy` that is the whole match's start, so a
        // group at text position 7 of a match starting at 5 lands at `copy_[2]`.
        out.first = group.matched ? text_ + (group.first - base) : nullptr;
        out.second = group.matched ? text_ + (group.second - base) : nullptr;
    }
}

void MatchGroups::assign(const std::string& text, const std::smatch& match) {
    text_ = text.data();
    fill(match, text.begin());
}

void MatchGroups::assignCopy(const std::smatch& match) {
    // An empty match leaves zero groups.
    resize(0);
    if (match.empty()) return;
    copy_ = match[0].str();
    text_ = copy_.data();
    fill(match, match[0].first);
}

void MatchGroups::assign(const std::string& text, const GroupSpan* spans, std::size_t count) {
    text_ = text.data();
    resize(count);
    Group* groups = data();
    for (std::size_t n = 0; n < count; ++n) {
        Group& out = groups[n];
        // A negative start marks a group outside the match.
        out.matched = spans[n].first >= 0;
        out.first = out.matched ? text_ + spans[n].first : nullptr;
        out.second = out.matched ? text_ + spans[n].second : nullptr;
    }
}

GroupSpan MatchGroups::span(std::size_t n) const {
    const Group& group = data()[n];
    return group.matched ? GroupSpan(static_cast<int>(group.first - text_), static_cast<int>(group.second - text_))
                         : GroupSpan(-1, -1);
}

}  // namespace kovra::resolvers
