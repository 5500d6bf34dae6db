/*
 * Builds the key paths that SchemaValueError carries: nestIn puts each enclosing step in front of
 * the key. A key "group" read inside element 2 of "targets" thus becomes targets[2].group.
 */
#include "schema_value_error.h"

namespace kovra::core {

SchemaValueError::SchemaValueError(const std::string& message, std::string key)
    : Json::LogicError(message), key_(std::move(key)) {}

void SchemaValueError::nestIn(std::string_view outer) {
    std::string nested(outer);
    // An element step or a quoted name follows without a point.
    if (!key_.empty() && key_.front() != '[') nested += '.';
    nested += key_;
    key_ = std::move(nested);
}

namespace detail {

std::string keyStep(std::string_view name) {
    // An empty name, or one holding '.' or '[', is quoted, so a.b becomes ["a.b"].
    if (!name.empty() && name.find_first_of(".[") == std::string_view::npos) return std::string(name);
    std::string step = "[\"";
    step += name;
    step += "\"]";
    return step;
}

std::string elementStep(unsigned index) { return "[" + std::to_string(index) + "]"; }

}  // namespace detail
}  // namespace kovra::core
