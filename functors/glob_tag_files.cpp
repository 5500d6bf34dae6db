#include <kovra/functors/glob_tag_files.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <kovra/core/string_utils.h>

#include "directory_listing.h"
#include "functor_logger.h"

namespace kovra::functors::glob_tag {

std::string escapeRegex(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (std::string_view("$()*+.?[\\]^{|}").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

TagPattern::TagPattern(const std::string& pattern) : pattern_(pattern) {
    const std::size_t at = pattern.find(kPlaceholder);
    if (at == std::string::npos) {
        glob_text_ = pattern;
        return;
    }
    has_placeholder_ = true;
    before_ = pattern.substr(0, at);
    after_ = pattern.substr(at + std::strlen(kPlaceholder));
    glob_text_ = before_ + "*" + after_;
}

std::string TagPattern::tagExpression() const {
    if (!has_placeholder_) return {};
    return escapeRegex(before_) + "(.*)" + escapeRegex(after_);
}

// The tag expression is a literal prefix, "(.*)" and a literal suffix, so a
// whole-name match fixes its group: the text between the two. ECMAScript '.'
// stops at line terminators. Matching it by hand keeps arbitrary patterns
// clear of std::regex's recursion.
std::optional<std::string> TagPattern::capture(const std::string& name) const {
    if (!has_placeholder_ || name.size() < before_.size() + after_.size()) return std::nullopt;
    if (name.compare(0, before_.size(), before_) != 0) return std::nullopt;
    if (name.compare(name.size() - after_.size(), after_.size(), after_) != 0) return std::nullopt;
    std::string middle = name.substr(before_.size(), name.size() - before_.size() - after_.size());
    if (middle.find_first_of("\n\r") != std::string::npos) return std::nullopt;
    return middle;
}

std::string TagPattern::render(const std::string& text) const {
    if (!has_placeholder_) return pattern_;
    return before_ + text + after_;
}

FamilyListing listFamily(const std::string& directory, const TagPattern& pattern) {
    FamilyListing listing;
    listing.failure = detail::visitDirectory(directory, [&](const auto& entry) {
        std::string name = entry.path().filename().string();
        if (name.empty()) return;
        // Marker entries and other hidden names never belong to a family.
        if (name.front() == '.') {
            listing.marker_names.push_back(std::move(name));
            return;
        }
        if (!core::globMatch(pattern.globText(), name)) return;
        std::error_code error;
        const std::optional<bool> is_directory = detail::isDirectoryEntry(entry, error);
        // An entry of unknown kind (a link that loops, say) is no file of the
        // family; it must not cost the others their place.
        if (!is_directory) {
            detail::functorLogger()->debug("glob_tag passes over '{}' in {}: its status cannot be read ({})",
                                           name, directory, error.message());
            return;
        }
        if (*is_directory) return;
        std::optional<std::string> capture = pattern.capture(name);
        listing.members.push_back(FamilyMember{std::move(name), std::move(capture)});
    });
    return listing;
}

std::string markerPrefix(const std::string& file_name) {
    const std::size_t dot = file_name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0;
    return "." + (has_extension ? file_name.substr(0, dot) : file_name) + ".";
}

std::vector<std::string> tagMarkers(const std::vector<std::string>& marker_names,
                                    const std::string& file_name) {
    const std::string prefix = markerPrefix(file_name);
    std::vector<std::string> tags;
    for (const auto& entry : marker_names) {
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0)
            tags.push_back(entry.substr(prefix.size()));
    }
    return tags;
}

std::optional<int> parseLeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::string_view(" \t\n\v\f\r").find(text[i]) != std::string_view::npos)
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits = i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (i == digits) return std::nullopt;
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

namespace {

// Steps a version search takes on a name before it gives up: a sound
// pattern needs a few thousand on the longest file name, a runaway one gives
// up within a fraction of a millisecond, so that a folder of a thousand such
// names costs well under a second.
constexpr std::uint32_t kNameStepsBase = 20000;
constexpr std::uint32_t kNameStepsPerByte = 200;
// Names remembered per pattern; past that, a name given up on is tried again
// (and given up on again, as quickly).
constexpr std::size_t kMaxGivenUp = 4096;

}  // namespace

struct VersionPattern::GivenUp {
    std::mutex mutex;
    std::unordered_set<std::string> names;
};

VersionPattern::VersionPattern(std::string pattern)
    : pattern_(std::move(pattern)), given_up_(std::make_shared<GivenUp>()) {
    try {
        compiled_.emplace(pattern_, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
        error_.emplace(error);
    }
}

int VersionPattern::extract(const std::string& text) const {
    if (error_) throw *error_;
    if (compiled_->groupCount() < 2) return -1;
    {
        std::lock_guard<std::mutex> lock(given_up_->mutex);
        if (given_up_->names.count(text)) return -1;
    }
    std::vector<core::RegexSpan> spans;
    const std::uint64_t steps = kNameStepsBase + std::uint64_t{kNameStepsPerByte} * text.size();
    const core::RegexOutcome outcome =
        compiled_->searchWithin(text, static_cast<std::uint32_t>(std::min<std::uint64_t>(steps, UINT32_MAX)), &spans);
    if (outcome != core::RegexOutcome::Match) {
        // Given up on: no version in this name, as a segment pattern given
        // up on is no match; the schema's author learns of it.
        if (outcome != core::RegexOutcome::NoMatch) {
            bool first = true;
            {
                std::lock_guard<std::mutex> lock(given_up_->mutex);
                if (given_up_->names.size() < kMaxGivenUp) first = given_up_->names.insert(text).second;
            }
            if (first)
                detail::functorLogger()->warn(
                    "version_pattern '{}' of glob_tag gave up on a text of {} characters ({}): counted as no match",
                    pattern_, text.size(), core::describeRegexOutcome(outcome));
        }
        return -1;
    }
    const core::RegexSpan group = spans[1];
    if (group.first < 0) return -1;
    return parseLeadingInt(text.substr(static_cast<std::size_t>(group.first),
                                       static_cast<std::size_t>(group.second - group.first)))
        .value_or(-1);
}

int extractVersion(const std::string& text, const std::string& version_pattern) {
    return VersionPattern(version_pattern).extract(text);
}

namespace {

std::optional<std::string> kindOfOption(const std::string& option) {
    const std::string word = core::toLower(option);
    if (word == "version" || word == "ver" || word == "v") return "version";
    if (word == "name" || word == "filename" || word == "file") return "name";
    if (word == "tags" || word == "tag_list") return "tags";
    if (word == "tag") return "tag";
    return std::nullopt;
}

}  // namespace

std::string normalizeOutputKind(const FunctorOutput& output) {
    for (const auto& option : output.options)
        if (auto kind = kindOfOption(option)) return *kind;
    const std::string name = core::toLower(output.name);
    if (name == "version" || name == "ver" || name == "v") return "version";
    if (name == "tags" || name == "tag_list") return "tags";
    if (name.size() >= 4 && name.find("tags") != std::string::npos) return "tags";
    if (name == "tag" || name == "single_tag") return "tag";
    return "name";
}

std::string gatheringFailure(const std::string& pattern, const std::string& reason) {
    return "Cannot read the files of pattern: " + pattern + " (" + reason + ")";
}

std::string invalidVersionPattern(const std::string& version_pattern,
                                  const std::regex_error& error) {
    return "Invalid version_pattern: " + version_pattern + " (" + error.what() + ")";
}

}  // namespace kovra::functors::glob_tag
