/*
 * Compiles segment patterns into a process-wide table, keyed by case mode and text, so equal
 * patterns share one compiled object. The key is a mode letter followed by the pattern text
 * without any leading "(?i)".
 */
#include "compiled_patterns.h"

#include <regex>
#include <string_view>
#include <utility>

#include "shared_table.h"
#include "snapshot_counts.h"

namespace kovra::resolvers {
namespace {

constexpr std::string_view kCaseInsensitivePrefix = "(?i)";

// The patterns compiled and still held somewhere, by case mode and text.
SharedTable<CompiledPattern>& patternTable() {
    // Never destroyed: a snapshot may be freed while the process exits.
    static auto* table = new SharedTable<CompiledPattern>();
    return *table;
}

}  // namespace

std::size_t sharedPatternEntries() { return patternTable().size(); }

std::shared_ptr<const CompiledPattern> sharedPattern(const std::string& pattern, bool case_insensitive) {
    // A leading "(?i)" forces case-insensitive matching and is cut from the key, so "(?i)ab" and
    // "ab" with the flag set share the key "iab".
    const bool forced = pattern.compare(0, kCaseInsensitivePrefix.size(), kCaseInsensitivePrefix) == 0;
    const bool icase = forced || case_insensitive;
    std::string key;
    key.reserve(pattern.size() + 1);
    key += icase ? 'i' : 's';
    key.append(pattern, forced ? kCaseInsensitivePrefix.size() : 0, std::string::npos);

    SharedTable<CompiledPattern>& table = patternTable();
    if (auto found = table.find(key)) return found;

    auto compiled = std::make_shared<CompiledPattern>();
    try {
        auto flags = std::regex::ECMAScript;
        if (icase) flags |= std::regex::icase;
        // substr(1) drops the mode letter, leaving the text to compile.
        compiled->regex.emplace(key.substr(1), flags);
    } catch (const std::regex_error& error) {
        // A failed pattern is still kept, with no regex and this text, so it is not compiled
        // again.
        compiled->error = error.what();
    }
    return table.keep(std::move(key), std::move(compiled));
}

}  // namespace kovra::resolvers
