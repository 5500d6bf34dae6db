#include "compiled_graphs.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <kovra/expressions/expression_parser.h>

#include "snapshot_counts.h"

namespace kovra::resolvers {
namespace {

void appendField(std::string& key, const std::string& text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

// As the pattern table: entries whose graph is freed are swept out once the
// table has doubled since the last sweep.
class GraphTable {
public:
    std::shared_ptr<const KovraExpressionGraph> find(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : found->second.lock();
    }

    std::shared_ptr<const KovraExpressionGraph> keep(std::string key,
                                                     std::shared_ptr<const KovraExpressionGraph> made) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& entry = entries_[std::move(key)];
        if (auto kept = entry.lock()) return kept;
        entry = made;
        if (entries_.size() >= 2 * swept_size_) {
            for (auto it = entries_.begin(); it != entries_.end();)
                it = it->second.expired() ? entries_.erase(it) : std::next(it);
            swept_size_ = std::max<std::size_t>(entries_.size(), 64);
        }
        return made;
    }

    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::weak_ptr<const KovraExpressionGraph>> entries_;
    std::size_t swept_size_ = 64;
};

GraphTable& graphTable() {
    // Never destroyed: a snapshot may be freed while the process exits.
    static auto* table = new GraphTable();
    return *table;
}

}  // namespace

std::size_t sharedGraphEntries() { return graphTable().size(); }

// Every text is written with its length in front, and the number of
// expressions leads.
std::string graphCacheKey(const std::vector<std::string>& expressions,
                          const std::map<std::string, std::string>& aliases) {
    std::string key = std::to_string(expressions.size());
    key += '|';
    for (const auto& expression : expressions) appendField(key, expression);
    for (const auto& [alias, target] : aliases) {
        appendField(key, alias);
        appendField(key, target);
    }
    return key;
}

std::shared_ptr<const KovraExpressionGraph> sharedGraph(core::Registry& registry, std::uint64_t functor_version,
                                                        const std::vector<std::string>& expressions,
                                                        const std::map<std::string, std::string>& aliases) {
    // The version is drawn from one count for every registry: it names the
    // registry and the state of its functors at once.
    std::string key = std::to_string(functor_version);
    key += '|';
    key += graphCacheKey(expressions, aliases);
    GraphTable& table = graphTable();
    if (auto found = table.find(key)) return found;
    core::ExpressionParser parser(registry, aliases);
    auto graph = std::make_shared<const KovraExpressionGraph>(parser.parseExpressions(expressions));
    return table.keep(std::move(key), std::move(graph));
}

}  // namespace kovra::resolvers
