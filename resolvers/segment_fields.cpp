/*
 * Copies a live segment's own fields into a frozen definition and tells whether a live segment
 * still agrees with such a copy. Values held in std::any are compared by structure through
 * sameValue and sameMap, which call each other for nested maps and lists. Parse and format rules
 * are compared entry by entry, except the "parsed" entry.
 */
#include "segment_fields.h"

#include <any>
#include <string>
#include <vector>

#include <json/value.h>

namespace kovra::resolvers {
namespace {

// Declared ahead because sameMap and sameValue recurse into each other.
bool sameValue(const std::any& a, const std::any& b);

bool sameMap(const AnyMap& a, const AnyMap& b) {
    if (a.size() != b.size()) return false;
    // Walks both maps in step, so equal sizes and matching keys at each position are required.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || !sameValue(x->second, y->second)) return false;
    return true;
}

// Sets `known` once `a` holds T, so the caller stops trying further types even when the values
// differ.
template <class T>
bool sameAs(const std::any& a, const std::any& b, bool& known) {
    const auto* x = std::any_cast<T>(&a);
    if (!x) return false;
    known = true;
    const auto* y = std::any_cast<T>(&b);
    return y && *x == *y;
}

bool sameValue(const std::any& a, const std::any& b) {
    // Values of different held types never match, so int 1 and double 1.0 differ, while two empty
    // values match.
    if (a.type() != b.type()) return false;
    if (!a.has_value()) return true;
    bool known = false;
    bool same = sameAs<std::string>(a, b, known) || sameAs<int>(a, b, known) || sameAs<bool>(a, b, known) ||
                sameAs<double>(a, b, known) || sameAs<std::vector<std::string>>(a, b, known) ||
                sameAs<Json::Value>(a, b, known);
    if (known) return same;
    // Both sides hold the same type, as checked above, so `b` casts too.
    if (const auto* x = std::any_cast<AnyMap>(&a)) return sameMap(*x, *std::any_cast<AnyMap>(&b));
    if (const auto* x = std::any_cast<std::vector<std::any>>(&a)) {
        const auto& y = *std::any_cast<std::vector<std::any>>(&b);
        if (x->size() != y.size()) return false;
        for (std::size_t n = 0; n < x->size(); ++n)
            if (!sameValue((*x)[n], y[n])) return false;
        return true;
    }
    if (const auto* x = std::any_cast<PlaceholderValue>(&a))
        return x->value() == std::any_cast<PlaceholderValue>(&b)->value();
    // Any held type not listed above never compares equal, even to an identical value.
    return false;
}

// A rule's maps, but for the graph schema loading stores under "parsed".
bool sameRule(const AnyMap& a, const AnyMap& b) {
    static const std::string kParsed = "parsed";
    auto x = a.begin(), y = b.begin();
    // Example: {"parsed": g, "targets": t} and {"targets": t} compare equal.
    while (true) {
        if (x != a.end() && x->first == kParsed) ++x;
        if (y != b.end() && y->first == kParsed) ++y;
        // Equal only when both maps run out together.
        if (x == a.end() || y == b.end()) return x == a.end() && y == b.end();
        if (x->first != y->first || !sameValue(x->second, y->second)) return false;
        ++x;
        ++y;
    }
}

bool sameRules(const std::vector<AnyMap>& a, const std::vector<AnyMap>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t n = 0; n < a.size(); ++n)
        if (!sameRule(a[n], b[n])) return false;
    return true;
}

// Targets match on key, group, variable, type and array flag.
bool sameTargets(const std::map<std::string, Target>& a, const std::map<std::string, Target>& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        const Target& s = x->second;
        const Target& t = y->second;
        if (x->first != y->first || s.group != t.group || s.variable != t.variable || s.type != t.type ||
            s.is_array != t.is_array)
            return false;
    }
    return true;
}

}  // namespace

// Copies only the segment's own fields, leaving out others such as its partitions.
KovraSegment frozenCopy(const KovraSegment& live) {
    KovraSegment def;
    def.name = live.name;
    def.pattern = live.pattern;
    def.flags = live.flags;
    def.parse = live.parse;
    def.format = live.format;
    def.format_update_keys = live.format_update_keys;
    def.placeholders = live.placeholders;
    def.targets = live.targets;
    def.template_name = live.template_name;
    def.endpoint = live.endpoint;
    def.partition_segmenter = live.partition_segmenter;
    def.ordered_partitions = live.ordered_partitions;
    def.branch_endpoints = live.branch_endpoints;
    return def;
}

bool sameOwnFields(const KovraSegment& live, const KovraSegment& frozen) {
    // The cheap comparisons come first, and the deep comparisons of targets, placeholders and
    // rules come last.
    return live.name == frozen.name && live.pattern == frozen.pattern && live.flags == frozen.flags &&
           live.template_name == frozen.template_name && live.endpoint == frozen.endpoint &&
           live.partition_segmenter == frozen.partition_segmenter &&
           live.ordered_partitions == frozen.ordered_partitions &&
           live.format_update_keys == frozen.format_update_keys && live.branch_endpoints == frozen.branch_endpoints &&
           sameTargets(live.targets, frozen.targets) && sameMap(live.placeholders, frozen.placeholders) &&
           sameRules(live.parse, frozen.parse) && sameRules(live.format, frozen.format);
}

}  // namespace kovra::resolvers
