#include "compiled_patterns.h"

#include <algorithm>

#include <mutex>
#include <regex>
#include <unordered_map>
#include <utility>

#include "snapshot_counts.h"

namespace kovra::resolvers {
namespace {

const std::string kCaseInsensitivePrefix = "(?i)";

// The patterns compiled and still held somewhere, by case mode and text. An
// entry whose pattern is freed is swept out once the table has doubled since
// the last sweep, so the table stays in proportion to what is held.
class PatternTable {
public:
    std::shared_ptr<const CompiledPattern> find(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : found->second.lock();
    }

    // The pattern kept under the key: `made`, unless another thread kept one first.
    std::shared_ptr<const CompiledPattern> keep(std::string key, std::shared_ptr<const CompiledPattern> made) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& entry = entries_[std::move(key)];
        if (auto kept = entry.lock()) return kept;
        entry = made;
        if (entries_.size() >= 2 * swept_size_) sweep();
        return made;
    }

    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    void sweep() {
        for (auto entry = entries_.begin(); entry != entries_.end();)
            entry = entry->second.expired() ? entries_.erase(entry) : std::next(entry);
        swept_size_ = std::max<std::size_t>(entries_.size(), 64);
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::weak_ptr<const CompiledPattern>> entries_;
    std::size_t swept_size_ = 64;
};

PatternTable& patternTable() {
    // Never destroyed: a snapshot may be freed while the process exits.
    static auto* table = new PatternTable();
    return *table;
}

}  // namespace

std::size_t sharedPatternEntries() { return patternTable().size(); }

std::shared_ptr<const CompiledPattern> sharedPattern(const std::string& pattern, bool case_insensitive) {
    const bool forced = pattern.compare(0, kCaseInsensitivePrefix.size(), kCaseInsensitivePrefix) == 0;
    const bool icase = forced || case_insensitive;
    std::string key;
    key.reserve(pattern.size() + 1);
    key += icase ? 'i' : 's';
    key.append(pattern, forced ? kCaseInsensitivePrefix.size() : 0, std::string::npos);

    PatternTable& table = patternTable();
    if (auto found = table.find(key)) return found;

    auto compiled = std::make_shared<CompiledPattern>();
    try {
        auto flags = std::regex::ECMAScript;
        if (icase) flags |= std::regex::icase;
        compiled->regex.emplace(key.substr(1), flags);
    } catch (const std::regex_error& error) {
        compiled->error = error.what();
    }
    return table.keep(std::move(key), std::move(compiled));
}

}  // namespace kovra::resolvers
