/*
 * Compares two resolver results field by field and reports the first mismatch as text, so the
 * benchmark can check that kovra and the hand-written resolver agree. sameValue compares context
 * values held in std::any recursively, and describe renders them for messages. field, text and
 * status turn each record field into a comparable string. matchDifference covers the fields that
 * both record types share.
 */
#include "result_compare.h"

#include <vector>

namespace kovra_bench {

using kovra::AnyMap;

// Two empty values are equal, while an empty and a filled one are not; after that the stored types
// must match exactly, so int 1 and double 1.0 differ.
bool sameValue(const std::any& a, const std::any& b) {
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    if (a.type() != b.type()) return false;
    if (const auto* x = std::any_cast<std::string>(&a)) return *x == *std::any_cast<std::string>(&b);
    if (const auto* x = std::any_cast<int>(&a)) return *x == *std::any_cast<int>(&b);
    if (const auto* x = std::any_cast<double>(&a)) return *x == *std::any_cast<double>(&b);
    if (const auto* x = std::any_cast<bool>(&a)) return *x == *std::any_cast<bool>(&b);
    if (const auto* x = std::any_cast<std::vector<std::string>>(&a))
        return *x == *std::any_cast<std::vector<std::string>>(&b);
    // Lists of std::any compare element by element through sameValue, so maps and lists nested in
    // them are compared deeply.
    if (const auto* x = std::any_cast<std::vector<std::any>>(&a)) {
        const auto& y = *std::any_cast<std::vector<std::any>>(&b);
        if (x->size() != y.size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!sameValue((*x)[i], y[i])) return false;
        return true;
    }
    // Walks both maps in step, so besides equal sizes each position must carry the same key; equal
    // maps must therefore yield their keys in the same order.
    if (const auto* x = std::any_cast<AnyMap>(&a)) {
        const auto& y = *std::any_cast<AnyMap>(&b);
        if (x->size() != y.size()) return false;
        for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !sameValue(i->second, j->second)) return false;
        return true;
    }
    // Any stored type not listed above compares unequal, even against an identical value.
    return false;
}

std::string describe(const std::any& value) {
    if (!value.has_value()) return "(empty)";
    if (const auto* x = std::any_cast<std::string>(&value)) return "\"" + *x + "\"";
    if (const auto* x = std::any_cast<int>(&value)) return std::to_string(*x);
    if (const auto* x = std::any_cast<double>(&value)) return std::to_string(*x);
    if (const auto* x = std::any_cast<bool>(&value)) return *x ? "true" : "false";
    // Maps print as {key: value, ...}; the text.size() > 1 test puts a comma before every entry
    // but the first.
    if (const auto* x = std::any_cast<AnyMap>(&value)) {
        std::string text = "{";
        for (const auto& [key, item] : *x) {
            if (text.size() > 1) text += ", ";
            text += key + ": " + describe(item);
        }
        return text + "}";
    }
    // Other types, lists included, show only the implementation's type name.
    return std::string("(") + value.type().name() + ")";
}

namespace {

// Quotes a present value and prints (none) for an absent one, so an empty string and a missing
// value still differ.
std::string text(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "(none)"; }

}  // namespace

namespace {

// Returns empty when the two renderings agree, and otherwise a line such as status: 0 vs 2.
std::string field(const char* name, const std::string& x, const std::string& y) {
    return x == y ? std::string() : std::string(name) + ": " + x + " vs " + y;
}

// Uses the enum's numeric value, so reports show numbers rather than names.
std::string status(kovra::ResolverStatus value) { return std::to_string(static_cast<unsigned>(value)); }

// The first difference of the fields a context-to-path match and a
// path-to-context result share.
template <class Record>
std::string matchDifference(const Record& a, const Record& b) {
    // Every field text is built before the loop starts; the order of the list decides which
    // difference is reported when several fields disagree.
    for (const std::string& difference :
         {field("status", status(a.status), status(b.status)),
          field("source_path", text(a.source_path), text(b.source_path)),
          field("resolved_path", text(a.resolved_path), text(b.resolved_path)),
          field("unresolved_path", text(a.unresolved_path), text(b.unresolved_path)),
          field("schema_uid", text(a.schema_uid), text(b.schema_uid)),
          field("schema_endpoint", text(a.schema_endpoint), text(b.schema_endpoint)),
          field("schema_endpoint_path", text(a.schema_endpoint_path), text(b.schema_endpoint_path)),
          field("used_deprecated_traversal", a.used_deprecated_traversal ? "true" : "false",
                b.used_deprecated_traversal ? "true" : "false")})
        if (!difference.empty()) return difference;
    // The context is compared last and as a whole, through sameValue on std::any wrappers.
    if (!sameValue(a.context, b.context))
        return "context: " + describe(std::any(a.context)) + " vs " + describe(std::any(b.context));
    return "";
}

}  // namespace

std::string firstDifference(const kovra::KovraContextResolve& a, const kovra::KovraContextResolve& b) {
    if (auto difference = matchDifference(a, b); !difference.empty()) return difference;
    // For path-to-context results only the number of matches is compared, not their contents.
    return field("matches", std::to_string(a.matches.size()), std::to_string(b.matches.size()));
}

std::string firstDifference(const kovra::KovraPathResolve& a, const kovra::KovraPathResolve& b) {
    for (const std::string& difference :
         {field("status", status(a.status), status(b.status)),
          field("resolved_path", text(a.resolved_path), text(b.resolved_path)),
          field("schema_uid", text(a.schema_uid), text(b.schema_uid)),
          field("schema_endpoint", text(a.schema_endpoint), text(b.schema_endpoint)),
          field("schema_endpoint_path", text(a.schema_endpoint_path), text(b.schema_endpoint_path)),
          field("used_deprecated_traversal", a.used_deprecated_traversal ? "true" : "false",
                b.used_deprecated_traversal ? "true" : "false"),
          field("missing_context", std::to_string(a.missing_context.size()), std::to_string(b.missing_context.size())),
          field("furthest_segment", text(a.furthest_segment), text(b.furthest_segment)),
          field("matches", std::to_string(a.matches.size()), std::to_string(b.matches.size()))})
        if (!difference.empty()) return difference;
    if (!sameValue(a.context, b.context))
        return "context: " + describe(std::any(a.context)) + " vs " + describe(std::any(b.context));
    // Indexing b.matches stays in range because the match counts were already compared equal
    // above.
    for (std::size_t i = 0; i < a.matches.size(); ++i)
        if (auto difference = matchDifference(a.matches[i], b.matches[i]); !difference.empty())
            return "match " + std::to_string(i) + ": " + difference;
    return "";
}

}  // namespace kovra_bench
