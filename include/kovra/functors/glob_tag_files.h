#pragma once

// What the glob-tag functor's parse and format share: the pattern texts, the
// family listing, tag markers and version extraction.

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/records.h>
#include <kovra/regex/bounded_regex.h>

namespace kovra::functors::glob_tag {

// Only the first occurrence in a pattern counts.
inline constexpr const char* kPlaceholder = "%TAG%";

// Backslash before each of $ ( ) * + . ? [ \ ] ^ { | }.
KOVRA_API std::string escapeRegex(const std::string& text);

// The texts a pattern gives.
class KOVRA_API TagPattern {
public:
    explicit TagPattern(const std::string& pattern);

    const std::string& pattern() const { return pattern_; }
    bool hasPlaceholder() const { return has_placeholder_; }
    // The pattern with its first placeholder as '*': a globMatch pattern.
    const std::string& globText() const { return glob_text_; }
    // escapeRegex(before) + "(.*)" + escapeRegex(after); empty without a
    // placeholder.
    std::string tagExpression() const;
    // The group of the tag expression when the whole name matches it (case
    // counts; '*' and '?' are literal there), else nothing.
    std::optional<std::string> capture(const std::string& name) const;
    // The pattern with its first placeholder replaced by the text.
    std::string render(const std::string& text) const;

private:
    std::string pattern_;
    bool has_placeholder_ = false;
    std::string glob_text_;
    std::string before_;
    std::string after_;
};

// One family member as format sees it.
struct KOVRA_API TaggedFile {
    std::string name;
    std::string tag;  // the capture, or empty
    int version = -1;  // -1: none
    std::vector<std::string> tags;  // from markers, in listing order
};

struct KOVRA_API FamilyMember {
    std::string name;
    std::optional<std::string> capture;
};

struct KOVRA_API FamilyListing {
    // Files (not directories, not names beginning with '.') matched by the
    // glob text, in the platform's order; an entry whose status cannot be
    // read (a link that loops) is passed over, with a debug line.
    std::vector<FamilyMember> members;
    // The entries whose names begin with '.', any kind, in the platform's
    // order: the only ones a marker prefix can begin.
    std::vector<std::string> marker_names;
    // Why the directory could not be read whole; the lists are then partial.
    std::optional<std::string> failure;
};

// A missing directory, or one that is not a directory, gives empty lists.
KOVRA_API FamilyListing listFamily(const std::string& directory, const TagPattern& pattern);

// "." + the name without its last extension + ".".
KOVRA_API std::string markerPrefix(const std::string& file_name);
// The rest of every entry name longer than the file's marker prefix that
// begins with it, in listing order.
KOVRA_API std::vector<std::string> tagMarkers(const std::vector<std::string>& marker_names,
                                              const std::string& file_name);

// Like std::stoi in base 10 (leading blanks, optional sign, digits, the rest
// ignored), nothing where it would throw.
KOVRA_API std::optional<int> parseLeadingInt(const std::string& text);

// A version_pattern compiled once, at construction, for bounded matching. An
// invalid pattern is kept as its error, raised by the first extract that
// needs it, so that a call needing no version does not fail on it.
class KOVRA_API VersionPattern {
public:
    explicit VersionPattern(std::string pattern);
    // Group 1 of the first match, read like std::stoi; -1 when there is no
    // match, no group or no number, and when the match is given up on (a
    // warning says so, once: the texts given up on are remembered, up to a
    // few thousand, and not tried again). A text is a file name, at most 255
    // bytes: the search gives up after far fewer steps than a component's.
    // Throws std::regex_error for an invalid pattern.
    int extract(const std::string& text) const;

private:
    struct GivenUp;

    std::string pattern_;
    std::optional<core::BoundedRegex> compiled_;
    std::optional<std::regex_error> error_;
    // Shared by copies, which hold the same compiled pattern.
    std::shared_ptr<GivenUp> given_up_;
};

KOVRA_API int extractVersion(const std::string& text, const std::string& version_pattern);

// "version", "name", "tags" or "tag": from the first option that names one,
// else from the output's name.
KOVRA_API std::string normalizeOutputKind(const FunctorOutput& output);

// The message of a call that could not gather its family.
KOVRA_API std::string gatheringFailure(const std::string& pattern, const std::string& reason);
KOVRA_API std::string invalidVersionPattern(const std::string& version_pattern,
                                            const std::regex_error& error);

}  // namespace kovra::functors::glob_tag
