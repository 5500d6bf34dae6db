#include "undo_log.h"

#include <iterator>

namespace kovra::resolvers {

void UndoLog::commit(std::size_t mark) {
    // Without an attempt around it, nothing will take the changes back.
    if (--depth_ == 0) records_.resize(mark);
}

void UndoLog::rollback(std::size_t mark) {
    // Newest first: a key added to a map added in the same attempt goes
    // before that map does.
    while (records_.size() > mark) {
        Record& record = records_.back();
        if (record.existed)
            record.entry->second = std::move(record.old);
        else
            record.map->erase(record.entry);
        records_.pop_back();
    }
    --depth_;
}

void UndoLog::record(AnyMap& map, AnyMap::iterator entry, bool existed, std::any&& old) {
    if (!active()) return;
    if (records_.capacity() == 0) records_.reserve(16);
    records_.push_back(Record{&map, entry, existed, std::move(old)});
}

void UndoLog::merge(AnyMap& target, AnyMap&& source) {
    for (auto it = source.begin(); it != source.end();) {
        const auto next = std::next(it);
        auto found = target.find(it->first);
        if (found == target.end()) {
            record(target, target.insert(source.extract(it)).position, false, std::any());
        } else {
            auto* target_map = std::any_cast<AnyMap>(&found->second);
            auto* source_map = std::any_cast<AnyMap>(&it->second);
            if (target_map && source_map) {
                merge(*target_map, std::move(*source_map));
            } else {
                record(target, found, true, std::move(found->second));
                found->second = std::move(it->second);
            }
        }
        it = next;
    }
}

}  // namespace kovra::resolvers
