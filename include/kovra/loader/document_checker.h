#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include <kovra/core/export.h>

namespace kovra::core {

// Checks a document against a small part of JSON Schema: the document is an
// object with a string "uid", the schema's "required" names are present and
// the top-level "properties" have the type their "type" names. The schema
// file is strict JSON. validate() only reads, so one checker may validate on
// several threads while nobody loads into it.
class KOVRA_API SchemaValidator {
public:
    SchemaValidator();
    ~SchemaValidator();
    SchemaValidator(SchemaValidator&&) noexcept;
    SchemaValidator& operator=(SchemaValidator&&) noexcept;

    // False when the file cannot be opened or is no valid JSON; an earlier
    // schema then stays loaded.
    bool loadSchema(const std::string& path);
    bool isLoaded() const;
    // On false, error holds the reason; never throws.
    bool validate(const Json::Value& document, std::string& error) const;

private:
    // Keeps the JSON Schema library out of the public headers.
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace kovra::core
