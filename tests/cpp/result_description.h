/*
 * Renders a resolver result as one line of text. The status is written as an integer, each
 * optional field is written as its value or "-" when empty, and the deprecated-traversal flag
 * follows. A context result then appends its context map; a path result appends its match count
 * and each match's resolved path. describeValue and describeMap call each other to write nested
 * maps depth first, and the forward declaration lets describeMap use describeValue before its
 * body.
 */
#pragma once

// Everything a caller reads of a resolver result, as one comparable text, so
// that results from several threads can be compared with one thread's.

#include <any>
#include <sstream>
#include <string>

#include <kovra/core/schema_records.h>

namespace resolver_test {

inline void describeValue(std::ostringstream& out, const std::any& value);

inline void describeMap(std::ostringstream& out, const kovra::AnyMap& map) {
    out << '{';
    for (const auto& [key, value] : map) {
        out << key << ':';
        describeValue(out, value);
        // Every entry, the last included, is followed by a comma, so a map holding k→1 gives
        // "{k:1,}" and an empty map gives "{}".
        out << ',';
    }
    out << '}';
}

inline void describeValue(std::ostringstream& out, const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) {
        out << '"' << *text << '"';
    } else if (const auto* number = std::any_cast<int>(&value)) {
        out << *number;
    } else if (const auto* nested = std::any_cast<kovra::AnyMap>(&value)) {
        describeMap(out, *nested);
    } else {
        out << '?';
    }
}

inline std::string describe(const kovra::KovraContextResolve& result) {
    std::ostringstream out;
    out << static_cast<int>(result.status) << ' ' << result.schema_uid.value_or("-") << ' '
        << result.schema_endpoint_path.value_or("-") << ' ' << result.schema_endpoint.value_or("-") << ' '
        << result.resolved_path.value_or("-") << ' ' << result.unresolved_path.value_or("-") << ' '
        << result.used_deprecated_traversal << ' ';
    describeMap(out, result.context);
    return out.str();
}

inline std::string describe(const kovra::KovraPathResolve& result) {
    std::ostringstream out;
    out << static_cast<int>(result.status) << ' ' << result.resolved_path.value_or("-") << ' '
        << result.schema_uid.value_or("-") << ' ' << result.schema_endpoint.value_or("-") << ' '
        << result.used_deprecated_traversal << ' ' << result.matches.size();
    for (const auto& match : result.matches) out << ' ' << match.resolved_path.value_or("-");
    return out.str();
}

}  // namespace resolver_test
