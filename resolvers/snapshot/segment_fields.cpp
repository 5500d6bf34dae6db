/*
 * Copies and compares a segment's own fields from one list, KOVRA_SEGMENT_FIELDS. The list is
 * expanded three times: into a mirrored struct whose size and alignment must equal KovraSegment's,
 * into frozenCopy's assignments, and into sameOwnFields' comparisons. In the comparisons, each
 * field picks the sameField overload for its type. Rule maps are compared deeply through
 * sameValue, which recognizes a fixed set of types held in std::any and counts anything else as
 * different.
 */
#include "segment_fields.h"

#include <any>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace kovra::resolvers {
namespace {

// Declared ahead because sameMap and sameValue call each other for nested maps.
bool sameValue(const std::any& a, const std::any& b);

bool sameMap(const AnyMap& a, const AnyMap& b) {
    // Once the sizes match, both maps are walked in step, entry by entry. Equal contents must
    // therefore come out in the same order.
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || !sameValue(x->second, y->second)) return false;
    return true;
}

template <class T>
bool sameAs(const std::any& a, const std::any& b, bool& known) {
    const auto* x = std::any_cast<T>(&a);
    if (!x) return false;
    // `known` turns true as soon as a holds T, even when the values differ. This stops sameValue
    // from trying any later type.
    known = true;
    const auto* y = std::any_cast<T>(&b);
    return y && *x == *y;
}

bool sameValue(const std::any& a, const std::any& b) {
    // Matching types first means that every later cast on b succeeds wherever the cast on a did.
    if (a.type() != b.type()) return false;
    // Two empty values count as the same.
    if (!a.has_value()) return true;
    bool known = false;
    bool same = sameAs<std::string>(a, b, known) || sameAs<int>(a, b, known) || sameAs<bool>(a, b, known) ||
                sameAs<double>(a, b, known) || sameAs<std::vector<std::string>>(a, b, known) ||
                sameAs<Json::Value>(a, b, known);
    // For example, 3 against 4: sameAs<int> sets known and returns false, the remaining casts
    // fail, and the answer is false.
    if (known) return same;
    if (const auto* x = std::any_cast<AnyMap>(&a)) return sameMap(*x, *std::any_cast<AnyMap>(&b));
    if (const auto* x = std::any_cast<std::vector<std::any>>(&a)) {
        const auto& y = *std::any_cast<std::vector<std::any>>(&b);
        if (x->size() != y.size()) return false;
        for (std::size_t n = 0; n < x->size(); ++n)
            if (!sameValue((*x)[n], y[n])) return false;
        return true;
    }
    // Placeholders are compared by their value() alone.
    if (const auto* x = std::any_cast<PlaceholderValue>(&a))
        return x->value() == std::any_cast<PlaceholderValue>(&b)->value();
    // A value of any other type counts as different, even against an identical one.
    return false;
}

// A rule's maps, but for the graph schema loading stores under "parsed".
bool sameRule(const AnyMap& a, const AnyMap& b) {
    // For example, {expressions, parsed} against {expressions}: the expressions are compared, then
    // "parsed" is skipped on one side, both reach their ends together, and the answer is true.
    constexpr std::string_view kParsed = "parsed";
    auto x = a.begin(), y = b.begin();
    while (true) {
        if (x != a.end() && x->first == kParsed) ++x;
        if (y != b.end() && y->first == kParsed) ++y;
        // A rule that runs out of entries before the other is different.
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

// Targets are compared by name and by each field the code reads: group, variable, type and
// is_array.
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

// Every field of the record, in the order it declares them: each either one
// of the segment's own fields, which the frozen copy takes and the comparison
// reads, or one the snapshot keeps otherwise (the lists of segments below it,
// its parent, the resolver's state).
#define KOVRA_SEGMENT_FIELDS(OWN, OTHER) \
    OWN(name)                            \
    OWN(pattern)                         \
    OWN(flags)                           \
    OWN(parse)                           \
    OWN(format)                          \
    OWN(format_update_keys)              \
    OWN(placeholders)                    \
    OWN(targets)                         \
    OTHER(parent)                        \
    OWN(template_name)                   \
    OTHER(branches)                      \
    OWN(endpoint)                        \
    OWN(partition_segmenter)             \
    OTHER(partitions)                    \
    OWN(ordered_partitions)              \
    OWN(branch_endpoints)                \
    OTHER(resolver_state)

// The record as the list describes it: a field added to KovraSegment and not
// to the list changes the record's size, and the build stops here.
#define KOVRA_MIRRORED_FIELD(field) decltype(KovraSegment::field) field;
// Each listed field is given its own declared type, so the struct lines up with KovraSegment only
// if the list holds every field.
struct ListedSegmentFields {
    KOVRA_SEGMENT_FIELDS(KOVRA_MIRRORED_FIELD, KOVRA_MIRRORED_FIELD)
};
#undef KOVRA_MIRRORED_FIELD
static_assert(sizeof(ListedSegmentFields) == sizeof(KovraSegment) &&
                  alignof(ListedSegmentFields) == alignof(KovraSegment),
              "a field of KovraSegment is missing from KOVRA_SEGMENT_FIELDS");

// Every OWN field's type needs an overload here. An own field of any other type does not compile.
bool sameField(const std::string& a, const std::string& b) { return a == b; }
bool sameField(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }
bool sameField(SegmentFlags a, SegmentFlags b) { return a == b; }
bool sameField(bool a, bool b) { return a == b; }
bool sameField(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }
bool sameField(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    return a == b;
}
bool sameField(const std::vector<AnyMap>& a, const std::vector<AnyMap>& b) { return sameRules(a, b); }
bool sameField(const AnyMap& a, const AnyMap& b) { return sameMap(a, b); }
bool sameField(const std::map<std::string, Target>& a, const std::map<std::string, Target>& b) {
    return sameTargets(a, b);
}

}  // namespace

KovraSegment frozenCopy(const KovraSegment& live) {
    KovraSegment def;
#define KOVRA_COPY_FIELD(field) def.field = live.field;
#define KOVRA_SKIP_FIELD(field)
    // OTHER fields are skipped and stay as a default-built segment leaves them.
    KOVRA_SEGMENT_FIELDS(KOVRA_COPY_FIELD, KOVRA_SKIP_FIELD)
#undef KOVRA_COPY_FIELD
    return def;
}

bool sameOwnFields(const KovraSegment& live, const KovraSegment& frozen) {
#define KOVRA_COMPARE_FIELD(field) \
    if (!sameField(live.field, frozen.field)) return false;
    // Fields are compared in list order, stopping at the first that differs.
    KOVRA_SEGMENT_FIELDS(KOVRA_COMPARE_FIELD, KOVRA_SKIP_FIELD)
#undef KOVRA_COMPARE_FIELD
#undef KOVRA_SKIP_FIELD
    return true;
}

}  // namespace kovra::resolvers
