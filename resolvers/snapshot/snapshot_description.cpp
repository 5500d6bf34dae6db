/*
 * Prints a schema's compiled tree as text: a header of flags, the root level, each node with its
 * core's fields, reachable endpoints, branches and partitions, and finally the prepopulation
 * layout. Describer numbers nodes lazily: number() gives a node the next index the first time it
 * is seen and appends it to order_. run's loop over order_ therefore also picks up the children
 * that printing a node has just numbered. A node shared by several lists gets one number and is
 * printed once, so the output depends on the tree's shape rather than on how its nodes were
 * allocated.
 */
#include "snapshot_description.h"

#include <algorithm>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "segment_fields.h"
#include "snapshot_slot.h"

namespace kovra::resolvers {

namespace {

// Numbers the nodes in the order a walk of the tree first meets them, so that
// a node shared by two lists reads as one.
class Describer {
public:
    // Reverses the endpoint table from bit to name for printing masks. Without a table the map
    // stays empty and every reached bit prints as "?".
    explicit Describer(const CompiledTree& tree) : tree_(tree) {
        if (tree.endpoint_bits)
            tree.endpoint_bits->forEach([&](const std::string& name, std::size_t bit) { names_.emplace(bit, name); });
    }

    std::string run() {
        out_ << "endpoints known " << tree_.endpoints_known << ", fault '" << tree_.tree_fault
             << "', prepopulating known " << tree_.prepopulating_known << ", case-insensitive "
             << tree_.tree_mode.case_insensitive << '/' << tree_.partition_mode.case_insensitive << '\n';
        out_ << "roots " << level(tree_.roots) << '\n';
        // Indexed rather than a range-for because node() appends to order_ as it numbers children,
        // which would invalidate iterators.
        for (std::size_t n = 0; n < order_.size(); ++n) node(n, *order_[n]);
        out_ << "prepopulating";
        for (const auto& entry : tree_.prepopulating) out_ << ' ' << number(entry.segment) << '>' << entry.after;
        out_ << '\n';
        return out_.str();
    }

private:
    std::string number(const CompiledSegment* segment) {
        if (!segment) return "-";
        // emplace leaves an existing entry as it is; a new node takes the count before it was
        // inserted, so the first node met is #0.
        auto [found, added] = numbers_.emplace(segment, numbers_.size());
        if (added) order_.push_back(segment);
        return '#' + std::to_string(found->second);
    }

    std::string list(const std::vector<const CompiledSegment*>& segments) {
        std::string text = "[";
        // The text is just "[" until the first item, so a space is put only between items; a null
        // entry prints "-".
        for (const auto* segment : segments) text += (text.size() > 1 ? " " : "") + number(segment);
        return text + ']';
    }

    std::string level(const CompiledLevel& level) {
        std::string text = list(level.segments);
        if (!level.deprecated_children.empty()) text += " deprecated children " + list(level.deprecated_children);
        return text;
    }

    void node(std::size_t n, const CompiledSegment& segment) {
        const KovraSegment& def = segment.core->def;
        out_ << '#' << n << " '" << def.name << "' pattern '" << def.pattern.value_or("<none>") << "' endpoint '"
             << def.endpoint << "' flags " << static_cast<int>(def.flags) << " template '" << def.template_name
             << "' update keys " << def.format_update_keys.size() << " targets";
        for (const auto& [key, target] : def.targets) out_ << ' ' << key;
        out_ << " rules " << def.parse.size() << '/' << def.format.size();
        // A core taken from a snapshot before must hold the fields its
        // segment holds now.
        out_ << (segment.source && sameOwnFields(*segment.source, def) ? " current" : " STALE");
        out_ << " case-insensitive " << segment.core->case_insensitive;
        out_ << " height " << segment.height << " routes " << segment.routes << " prepopulates "
             << segment.prepopulates << " reaches";
        std::vector<std::string> reached;
        // Bit k of word w is name number w*64+k: bit 3 of word 1 is name 67.
        for (std::size_t word = 0; word < segment.endpoint_mask.size(); ++word)
            for (std::size_t bit = 0; bit < 64; ++bit)
                if (segment.endpoint_mask[word] >> bit & 1) {
                    const auto name = names_.find(word * 64 + bit);
                    reached.push_back(name == names_.end() ? "?" : name->second);
                }
        // Sorted so the line does not depend on the order in which names were given bits.
        std::sort(reached.begin(), reached.end());
        for (const auto& name : reached) out_ << ' ' << name;
        out_ << '\n';
        for (const auto& branch : segment.branches) out_ << "  '" << branch.key << "' " << level(branch.level) << '\n';
        if (!segment.partitions.empty()) out_ << "  partitions " << list(segment.partitions) << '\n';
    }

    const CompiledTree& tree_;
    std::unordered_map<std::size_t, std::string> names_;
    std::unordered_map<const CompiledSegment*, std::size_t> numbers_;
    std::vector<const CompiledSegment*> order_;
    std::ostringstream out_;
};

}  // namespace

std::string describeSnapshot(const KovraSchema& schema, core::Registry& registry) {
    // Goes through compiledSchema, so an out-of-date snapshot is compiled here just as a call
    // would compile it.
    const auto snapshot = compiledSchema(schema, registry);
    // A missing snapshot or tree prints a fixed line instead of failing.
    if (!snapshot || !snapshot->tree) return "no tree\n";
    return Describer(*snapshot->tree).run();
}

}  // namespace kovra::resolvers
