/*
 * Turns a std::smatch, or offsets remembered from an earlier match, into character pointers, and
 * turns those pointers back into offsets. assign keeps pointers into the caller's string, which
 * must stay alive and unchanged while the groups are read. assignCopy instead points into its own
 * copy of the text the whole match covers.
 */
#include "match_groups.h"

namespace kovra::resolvers {

void MatchGroups::assign(const std::string& text, const std::smatch& match) {
    text_ = text.data();
    groups_.resize(match.size());
    for (std::size_t n = 0; n < match.size(); ++n) {
        const auto& group = match[n];
        Group& out = groups_[n];
        out.matched = group.matched;
        if (group.matched) {
            // Each pointer sits as far from the start of the string as the match's iterator sits
            // from text.begin(), so `text` must be the string that was matched.
            out.first = text_ + (group.first - text.begin());
            out.second = text_ + (group.second - text.begin());
        } else {
            out.first = out.second = nullptr;
        }
    }
}

void MatchGroups::assignCopy(const std::smatch& match) {
    groups_.clear();
    // An empty match leaves no groups.
    if (match.empty()) return;
    copy_ = match[0].str();
    text_ = copy_.data();
    groups_.resize(match.size());
    for (std::size_t n = 0; n < match.size(); ++n) {
        const auto& group = match[n];
        Group& out = groups_[n];
        out.matched = group.matched;
        // Offsets count from the whole match: a group at 5 to 8 of a match starting at 3 lands at
        // 2 to 5 of the copy.
        out.first = group.matched ? text_ + (group.first - match[0].first) : nullptr;
        out.second = group.matched ? text_ + (group.second - match[0].first) : nullptr;
    }
}

void MatchGroups::assign(const std::string& text, const std::vector<GroupSpan>& spans) {
    text_ = text.data();
    groups_.resize(spans.size());
    for (std::size_t n = 0; n < spans.size(); ++n) {
        Group& out = groups_[n];
        // A negative first offset marks a group that took no part in the match.
        out.matched = spans[n].first >= 0;
        out.first = out.matched ? text_ + spans[n].first : nullptr;
        out.second = out.matched ? text_ + spans[n].second : nullptr;
    }
}

void MatchGroups::spans(std::vector<GroupSpan>& out) const {
    out.resize(groups_.size());
    for (std::size_t n = 0; n < groups_.size(); ++n) {
        const Group& group = groups_[n];
        // After assignCopy these offsets count from the start of the whole match, not of the
        // original text.
        out[n] = group.matched ? GroupSpan(static_cast<int>(group.first - text_), static_cast<int>(group.second - text_))
                               : GroupSpan(-1, -1);
    }
}

}  // namespace kovra::resolvers
