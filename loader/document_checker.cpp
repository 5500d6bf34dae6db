/*
 * Validates a JsonCpp document against a JSON Schema file read with nlohmann::json, checking only
 * a small part of it: the document must be an object with a string uid, every name in the schema's
 * top-level "required" array must be present, and each top-level property that gives a "type" must
 * match it. loadSchema must succeed before validate can pass anything. A failed load after a
 * successful one keeps the earlier schema, and the validator stays loaded. validate converts the
 * document to nlohmann form first and reports only the first failure in error.
 */
#include <kovra/loader/document_checker.h>

#include <cmath>
#include <exception>
#include <fstream>

#include <nlohmann/json.hpp>

#include <kovra/core/logging.h>

namespace kovra::core {

// Holds the parsed schema; loaded turns true only after a parse succeeds and is never reset.
struct SchemaValidator::Impl {
    nlohmann::json schema;
    bool loaded = false;
};

namespace {

// Converts recursively by JsonCpp type, keeping signed and unsigned 64-bit integers as integers so
// large values do not become doubles. Objects are rebuilt by member name, so the result follows
// nlohmann's sorted key order, not the source's.
nlohmann::json toNlohmann(const Json::Value& value) {
    switch (value.type()) {
        case Json::intValue:
            return value.asInt64();
        case Json::uintValue:
            return value.asUInt64();
        case Json::realValue:
            return value.asDouble();
        case Json::stringValue:
            return value.asString();
        case Json::booleanValue:
            return value.asBool();
        case Json::arrayValue: {
            auto array = nlohmann::json::array();
            for (const auto& element : value) array.push_back(toNlohmann(element));
            return array;
        }
        case Json::objectValue: {
            auto object = nlohmann::json::object();
            for (const auto& name : value.getMemberNames()) object[name] = toNlohmann(value[name]);
            return object;
        }
        case Json::nullValue:
        default:
            return nullptr;
    }
}

// An integer is a number without a fractional part: 2 and 2.0 are, 2.5 is not.
bool isIntegral(const nlohmann::json& value) {
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    const double number = value.get<double>();
    // Infinity and NaN are refused first; 2.0 truncates to 2.0 and counts, while 2.5 truncates to
    // 2.0 and does not.
    return std::isfinite(number) && std::trunc(number) == number;
}

// A type name other than the six listed, such as "null" or a misspelling, accepts any value.
bool hasType(const nlohmann::json& value, const std::string& type) {
    if (type == "string") return value.is_string();
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "boolean") return value.is_boolean();
    if (type == "number") return value.is_number();
    if (type == "integer") return isIntegral(value);
    return true;
}

}  // namespace

SchemaValidator::SchemaValidator() : impl(std::make_unique<Impl>()) {}
SchemaValidator::~SchemaValidator() = default;
SchemaValidator::SchemaValidator(SchemaValidator&&) noexcept = default;
SchemaValidator& SchemaValidator::operator=(SchemaValidator&&) noexcept = default;

bool SchemaValidator::loadSchema(const std::string& path) {
    auto logger = getLogger("kovra.schema_loader");
    std::ifstream file(path);
    if (!file) {
        logger->error("Could not open schema file: {}", path);
        return false;
    }
    // A moved-from validator has no Impl, so one is made again here.
    if (!impl) impl = std::make_unique<Impl>();
    try {
        // Exceptions are enabled so that a syntax error throws, and comments are not ignored, so a
        // schema file containing comments fails to parse.
        impl->schema = nlohmann::json::parse(file, nullptr, true, false);
    } catch (const nlohmann::json::exception& e) {
        // A syntax error, or a number too large for a double: both leave the
        // file unread.
        logger->error("Failed to parse schema file {}: {}", path, e.what());
        return false;
    }
    impl->loaded = true;
    logger->info("Loaded JSON Schema from: {}", path);
    return true;
}

bool SchemaValidator::isLoaded() const { return impl && impl->loaded; }

// Only the top level is checked: nested objects, array items and any other schema keywords are
// ignored.
bool SchemaValidator::validate(const Json::Value& document, std::string& error) const {
    if (!isLoaded()) {
        error = "No schema loaded for validation";
        return false;
    }
    try {
        const nlohmann::json doc = toNlohmann(document);
        if (!doc.is_object()) {
            error = "Document must be a JSON object";
            return false;
        }
        const auto uid = doc.find("uid");
        if (uid == doc.end() || !uid->is_string()) {
            error = "Document must have a string 'uid' field";
            return false;
        }
        const nlohmann::json& schema = impl->schema;
        // A schema that is not an object, such as true or an array, checks nothing beyond the uid.
        if (!schema.is_object()) return true;
        if (const auto required = schema.find("required");
            required != schema.end() && required->is_array()) {
            for (const auto& name : *required) {
                // Entries of "required" that are not strings are skipped.
                if (!name.is_string()) continue;
                if (!doc.contains(name.get<std::string>())) {
                    error = "Missing required field: " + name.get<std::string>();
                    return false;
                }
            }
        }
        if (const auto properties = schema.find("properties");
            properties != schema.end() && properties->is_object()) {
            for (const auto& [name, property] : properties->items()) {
                const auto value = doc.find(name);
                // An absent field is not type-checked here; presence is enforced only through
                // "required".
                if (value == doc.end() || !property.is_object() || !property.contains("type"))
                    continue;
                // A "type" given as an array of names throws here, and the catch below reports it
                // as a validation error.
                const std::string type = property.at("type").get<std::string>();
                if (!hasType(*value, type)) {
                    error = "Field '" + name + "' should be of type " + type;
                    return false;
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        error = std::string("Validation error: ") + e.what();
        return false;
    }
}

}  // namespace kovra::core
