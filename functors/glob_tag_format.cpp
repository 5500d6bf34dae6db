/*
 * Picks one file from a family of files in the context's parent directory that match a tag
 * pattern, or names the next unused numbered file. The first input is the pattern, the optional
 * second a selector, the optional third a width. Per-tag settings (explicit, aliases) come from
 * the "tags" context variable. The family is gathered once with each member's version and marker
 * tags. The selector then chooses the newest file, "latest", "next" or the newest file carrying a
 * tag.
 */
#include <kovra/functors/glob_tag_functor.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>

#include <kovra/core/string_utils.h>
#include <kovra/functors/glob_tag_files.h>
#include <kovra/functors/input_text.h>

#include "functor_logger.h"
#include "functor_results.h"

namespace kovra::functors {
namespace {

using detail::formatFailure;
using detail::formatSuccess;
using glob_tag::TaggedFile;
using glob_tag::TagPattern;

// Widths taken from an input stop here: no file name is longer.
constexpr int kMaxWidth = 255;

// An explicit tag hides its files from "latest" and from selections of other tags. Aliases, when
// present, replace the selector with a list of candidates tried in order.
struct TagSettings {
    bool is_explicit = false;
    std::vector<std::string> aliases;
};

// Tag names, selectors and marker tags meet in lower case.
using TagSettingsTable = std::map<std::string, TagSettings>;

// Expects variables["tags"] to be an AnyMap of tag name to AnyMap. Values of the wrong type are
// skipped silently. alias may be a vector<string>, or a vector<any> whose non-string elements are
// dropped. Names are lowered, so "Draft" and "draft" land in one entry, the later one winning.
TagSettingsTable readTagSettings(const AnyMap& variables) {
    TagSettingsTable settings;
    const auto found = variables.find("tags");
    if (found == variables.end()) return settings;
    const auto* table = std::any_cast<AnyMap>(&found->second);
    if (!table) return settings;
    for (const auto& [name, value] : *table) {
        TagSettings entry;
        if (const auto* fields = std::any_cast<AnyMap>(&value)) {
            if (const auto it = fields->find("explicit"); it != fields->end())
                if (const auto* flag = std::any_cast<bool>(&it->second)) entry.is_explicit = *flag;
            if (const auto it = fields->find("alias"); it != fields->end()) {
                if (const auto* texts = std::any_cast<std::vector<std::string>>(&it->second)) {
                    entry.aliases = *texts;
                } else if (const auto* mixed = std::any_cast<std::vector<std::any>>(&it->second)) {
                    for (const auto& element : *mixed)
                        if (const auto* text = std::any_cast<std::string>(&element))
                            entry.aliases.push_back(*text);
                }
            }
        }
        settings[core::toLower(name)] = std::move(entry);
    }
    return settings;
}

// A tag with no settings entry is not explicit.
bool isExplicit(const TagSettingsTable& settings, const std::string& lower_tag) {
    const auto found = settings.find(lower_tag);
    return found != settings.end() && found->second.is_explicit;
}

bool carriesExplicitTag(const TagSettingsTable& settings, const TaggedFile& file) {
    return std::any_of(file.tags.begin(), file.tags.end(), [&](const std::string& tag) {
        return isExplicit(settings, core::toLower(tag));
    });
}

// Marker tags are lowered on each comparison. lower_tag must already be lower case.
bool carriesTag(const TaggedFile& file, const std::string& lower_tag) {
    return std::any_of(file.tags.begin(), file.tags.end(),
                       [&](const std::string& tag) { return core::toLower(tag) == lower_tag; });
}

// Only ASCII digits, with no sign or spaces: "12" qualifies, "+12" and "" do not.
bool isDigitSelector(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first of the files holding the highest version; only versions of 0 or
// more count unless any_version.
template <typename Eligible>
const TaggedFile* newest(const std::vector<TaggedFile>& family, Eligible eligible,
                         bool any_version = false) {
    // Versions are compared with a strict >, so on a tie the earliest file in family order wins.
    // With any_version, files whose version is -1 can be chosen too.
    const TaggedFile* best = nullptr;
    for (const auto& file : family) {
        if (!eligible(file) || (!any_version && file.version < 0)) continue;
        if (!best || file.version > best->version) best = &file;
    }
    return best;
}

// The step's width, or the one an input asks for (capped).
int renderWidth(int default_width, const std::optional<std::string>& width_input,
                int failed_width) {
    // failed_width applies when the input has no leading integer. Examples: "8px" gives 8, "abc"
    // gives failed_width, "300" is capped to 255. A zero or negative width adds no padding.
    if (!width_input) return default_width;
    const auto width = glob_tag::parseLeadingInt(*width_input);
    return width ? std::min(*width, kMaxWidth) : failed_width;
}

std::string renderNumber(const TagPattern& pattern, std::string digits, int width) {
    // Pads on the left only and never truncates: "7" at width 3 becomes "007", "1234" at width 3
    // stays "1234".
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return pattern.render(digits);
}

// Raises std::out_of_range beyond 32 bits, as the caller expects of it.
std::string digitSelectorNumber(const std::string& selector) {
    // The round trip through stoi drops leading zeros, so "007" becomes "7" before it is padded
    // again to the requested width.
    return std::to_string(std::stoi(selector));
}

// The family with versions and tags, or the message of why it could not be
// read whole: a partial family would make "latest" and "next" lie.
std::optional<std::string> gatherFamily(const std::string& directory, const TagPattern& pattern,
                                        const std::string& version_pattern,
                                        const glob_tag::VersionPattern& versions,
                                        std::vector<TaggedFile>& family) {
    // Any walk failure rejects the whole family rather than working from part of it.
    glob_tag::FamilyListing listing = glob_tag::listFamily(directory, pattern);
    if (listing.failure) return glob_tag::gatheringFailure(pattern.pattern(), *listing.failure);
    try {
        family.reserve(listing.members.size());
        for (auto& member : listing.members) {
            TaggedFile file;
            file.name = std::move(member.name);
            // A captured tag whose leading integer is 0 or more gives the version directly ("012"
            // gives 12). Otherwise the version pattern runs on the tag ("v3"), or on the whole
            // name when there is no capture.
            if (member.capture) {
                file.tag = std::move(*member.capture);
                const auto number = glob_tag::parseLeadingInt(file.tag);
                file.version = number && *number >= 0 ? *number : versions.extract(file.tag);
            } else {
                file.version = versions.extract(file.name);
            }
            // Tags come from hidden marker entries named "." + the file's stem + "." + tag.
            file.tags = glob_tag::tagMarkers(listing.marker_names, file.name);
            family.push_back(std::move(file));
        }
    } catch (const std::regex_error& error) {
        // The version pattern throws its stored regex_error only when extract runs, so an invalid
        // pattern is reported only when the family has at least one member.
        return glob_tag::invalidVersionPattern(version_pattern, error);
    }
    return std::nullopt;
}

// "next" names a version that is not there yet. An entry of that name, of
// any kind (a folder is no member of the family, so its version was not
// counted), would be reused or overwritten by whoever writes to the path; so
// would one whose status cannot be read, as far as anyone can tell. A name
// too long for the system names no entry.
FormatResult unusedNext(const std::string& directory, std::string name) {
    // With no directory there is nothing to collide with, so the name is returned without a check.
    if (directory.empty()) return formatSuccess(std::move(name));
    std::error_code error;
    // symlink_status does not follow links, so a dangling link of that name still counts as
    // existing.
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(std::filesystem::path(directory) / name, error);
    if (status.type() == std::filesystem::file_type::not_found || error == std::errc::filename_too_long)
        return formatSuccess(std::move(name));
    // A status type of none means the lookup failed for a reason other than absence or an overlong
    // name.
    if (status.type() == std::filesystem::file_type::none) {
        detail::functorLogger()->warn("glob_tag 'next' would name '{}' in {}, whose status cannot be read ({})",
                                      name, directory, error.message());
        return formatFailure("Cannot tell whether the next version exists: " + name);
    }
    detail::functorLogger()->warn("glob_tag 'next' would name '{}', which exists already in {}", name,
                                  directory);
    return formatFailure("Next version exists already: " + name);
}

}  // namespace

FormatResult GlobTagFunctor::format(const std::vector<InputValue>& inputs,
                                    const FunctorContext& context) {
    // Inputs beyond the third are ignored.
    if (inputs.empty()) return formatFailure("No input provided");
    const TagPattern pattern(inputToString(inputs[0]));
    const TagConfig config = getConfig(context);
    const TagSettingsTable settings = readTagSettings(context.variables);
    std::optional<std::string> selector;
    if (inputs.size() >= 2) selector = inputToString(inputs[1]);
    std::optional<std::string> width_input;
    // When the selector is all digits and the pattern has a placeholder, the number is rendered at
    // width 3 (or the requested width) before any listing is done.
    if (inputs.size() >= 3) width_input = inputToString(inputs[2]);

    // A number asked for is rendered whatever the folder holds: it needs no
    // listing, so nothing in the folder can fail it.
    if (selector && isDigitSelector(*selector) && pattern.hasPlaceholder())
        return formatSuccess(renderNumber(pattern, digitSelectorNumber(*selector),
                                          renderWidth(3, width_input, 3)));

    // Versions are extracted through versionPattern(config.version_pattern), using the pattern
    // configured for this context.
    std::vector<TaggedFile> family;
    if (auto failure = gatherFamily(context.parent, pattern, config.version_pattern,
                                    versionPattern(config.version_pattern), family))
        return formatFailure(std::move(*failure));

    if (family.empty()) {
        // For an empty family, "next" starts at 1 with a default width of 4, putting "0001" in
        // place of the placeholder.
        if (selector && core::toLower(*selector) == "next" && pattern.hasPlaceholder())
            return unusedNext(context.parent, renderNumber(pattern, "1", renderWidth(4, width_input, 4)));
        return formatFailure("No files found matching pattern: " + pattern.pattern());
    }

    const auto any = [](const TaggedFile&) { return true; };
    // Without a selector the newest versioned file wins. If no file has a version, the first file
    // in listing order is returned.
    if (!selector) {
        const TaggedFile* best = newest(family, any);
        return formatSuccess(best ? best->name : family.front().name);
    }

    const std::string key = core::toLower(*selector);
    // Tried in order, the first candidate that finds a file wins. A "latest" or tag candidate that
    // finds nothing passes on to the next one.
    std::vector<std::string> candidates{key};
    if (const auto entry = settings.find(key); entry != settings.end() && !entry->second.aliases.empty()) {
        candidates.clear();
        for (const auto& alias : entry->second.aliases) candidates.push_back(core::toLower(alias));
    }

    for (const auto& candidate : candidates) {
        if (candidate == "latest") {
            const TaggedFile* best = newest(
                family, [&](const TaggedFile& file) { return !carriesExplicitTag(settings, file); });
            if (best) return formatSuccess(best->name);
        } else if (candidate == "next" && pattern.hasPlaceholder()) {
            const TaggedFile* highest = newest(family, any);
            // An empty family was handled above, so highest is null only when no file has a
            // version 0 or more, and the next version is then 1.
            const int version = highest ? highest->version : 0;
            // Stops version + 1 from overflowing int.
            if (version == INT_MAX)
                return formatFailure("No version follows " + std::to_string(version) +
                            " for pattern: " + pattern.pattern());
            // The highest file's tag length sets the default width: tag "0099" (version 99) gives
            // width 4, so next renders "0100". Without a tag, or at version 0, the width is 3.
            const int tag_width = highest && version > 0 && !highest->tag.empty()
                                      ? static_cast<int>(highest->tag.size())
                                      : 3;
            return unusedNext(context.parent, renderNumber(pattern, std::to_string(version + 1),
                                                           renderWidth(tag_width, width_input, 3)));
        } else {
            // "next" also lands here when the pattern has no placeholder, and is then matched as
            // an ordinary tag.
            const bool wanted_is_explicit = isExplicit(settings, candidate);
            const TaggedFile* best = newest(
                family,
                [&](const TaggedFile& file) {
                    // A file carrying an explicit tag is chosen only when the wanted tag is itself
                    // explicit.
                    return carriesTag(file, candidate) &&
                           (wanted_is_explicit || !carriesExplicitTag(settings, file));
                },
                /*any_version=*/true);
            if (best) return formatSuccess(best->name);
        }
    }
    // The message quotes the selector as given, not the lowered form or its aliases.
    return formatFailure("No files found with tags: " + *selector);
}

}  // namespace kovra::functors
