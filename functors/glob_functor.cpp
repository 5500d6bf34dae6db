/*
 * Matches name patterns against the entries of the context's parent directory. Each functor
 * instance keeps a cache under a shared mutex, mapping a (directory, pattern) pair to a shared,
 * sorted list of matching names. parse reports the first match of one pattern. format merges the
 * matches of several patterns and can fall back to its last input. Cached lists are never
 * refreshed, so files added later are not seen for a key already cached.
 */
#include <kovra/functors/glob_functor.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include <kovra/core/string_utils.h>
#include <kovra/functors/input_text.h>

#include "directory_listing.h"
#include "functor_results.h"

namespace kovra::functors {
namespace {

// complete is false when the walk ended early. Such a listing holds only the names seen before the
// failure.
struct Listing {
    std::vector<std::string> names;  // sorted by byte
    bool complete = true;
};

// Every entry counts, whatever its kind, hidden names included.
Listing globFiles(const std::string& directory, const std::string& pattern) {
    Listing listing;
    // Names are collected in the platform's order and sorted afterwards, so the front of the list
    // is the bytewise smallest match.
    const auto failure = detail::visitDirectory(directory, [&](const auto& entry) {
        std::string name = entry.path().filename().string();
        if (core::globMatch(pattern, name)) listing.names.push_back(std::move(name));
    });
    listing.complete = !failure.has_value();
    std::sort(listing.names.begin(), listing.names.end());
    return listing;
}

// Assumes the InputValue alternatives are ordered string, int, double, bool. Text counts as false
// only when it is empty, "0" or "false" in any case: "False" is false, while "no" or
// "fallback.txt" is true.
bool fallbackFlag(const InputValue& last) {
    switch (last.index()) {
    case 0: {
        const std::string text = core::toLower(std::get<std::string>(last));
        return !(text.empty() || text == "0" || text == "false");
    }
    case 1: return std::get<int>(last) != 0;
    case 2: return !(std::get<double>(last) == 0.0);
    default: return std::get<bool>(last);
    }
}

}  // namespace

GlobFunctor::Names GlobFunctor::cachedGlobFiles(const std::string& directory, const std::string& pattern) {
    // The NUL byte between the two parts keeps ("ab", "c") and ("a", "bc") from sharing a key.
    std::string key;
    key.reserve(directory.size() + 1 + pattern.size());
    key.append(directory).push_back('\0');
    key.append(pattern);
    {
        std::shared_lock<std::shared_mutex> lock(cache_mutex_);
        if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
    }
    // The directory is walked unlocked; a thread that walked it meanwhile
    // stored the same names.
    Listing listing = globFiles(directory, pattern);
    auto names = std::make_shared<const std::vector<std::string>>(std::move(listing.names));
    // A failed walk is not the directory's answer: the next call lists again.
    if (!listing.complete) return names;
    std::unique_lock<std::shared_mutex> lock(cache_mutex_);
    // try_emplace keeps an entry another thread stored first and returns the stored list, so every
    // caller shares one copy per key.
    return cache_.try_emplace(std::move(key), std::move(names)).first->second;
}

ParseResult GlobFunctor::parse(const std::vector<InputValue>& inputs,
                               const std::vector<FunctorOutput>& outputs,
                               const FunctorContext& context) {
    if (inputs.empty()) return detail::parseFailure("No glob pattern provided");
    const std::string pattern = inputToString(inputs.front());
    // The directory searched is the context's parent. An empty parent yields no entries and so the
    // no-match failure.
    const Names names = cachedGlobFiles(context.parent, pattern);
    if (names->empty()) return detail::parseFailure("No matches found for pattern: " + pattern);

    ParseResult result;
    for (const auto& output : outputs)
        result.outputs.insert_or_assign(output.name, ResolvedValue{names->front(), names->size() > 1});
    result.success = true;
    result.message = "Success";
    return result;
}

FormatResult GlobFunctor::format(const std::vector<InputValue>& inputs,
                                 const FunctorContext& context) {
    if (inputs.empty()) return detail::formatFailure("No glob pattern provided");
    // With two or more inputs the last is always read as the fallback flag and not as a pattern.
    // ["*.txt", "*.md"] searches only "*.txt"; ["*.txt", "*.md", "yes"] searches both, with
    // fallback enabled.
    const bool has_fallback = inputs.size() >= 2;
    const bool use_fallback = has_fallback && fallbackFlag(inputs.back());
    const std::size_t pattern_count = has_fallback ? inputs.size() - 1 : 1;

    // One listing holds distinct names; later patterns add only new ones.
    std::vector<std::string> collected = *cachedGlobFiles(context.parent, inputToString(inputs[0]));
    if (pattern_count > 1) {
        // Holds the names already collected, so each pattern after the first adds only names not
        // seen yet, in that pattern's sorted order.
        std::unordered_set<std::string> seen(collected.begin(), collected.end());
        for (std::size_t i = 1; i < pattern_count; ++i) {
            for (const auto& name : *cachedGlobFiles(context.parent, inputToString(inputs[i])))
                if (seen.insert(name).second) collected.push_back(name);
        }
    }
    if (!collected.empty()) {
        // The output is the first name of the first pattern that matched anything. All merged
        // names go to matches.
        FormatResult result = detail::formatSuccess(
            collected.front(), "Found " + std::to_string(collected.size()) + " matches");
        result.matches = std::move(collected);
        return result;
    }
    // The fallback output is the text of the flag input itself: with last input "fallback.txt", no
    // matches gives output "fallback.txt".
    if (use_fallback)
        return detail::formatSuccess(inputToString(inputs.back()), "No glob match, using fallback");
    return detail::formatFailure("No matches found for provided patterns");
}

}  // namespace kovra::functors
