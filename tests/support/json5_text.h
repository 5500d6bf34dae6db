#pragma once

// Test documents are written as JSON5 text and read with the system's reader.

#include <sstream>
#include <stdexcept>
#include <string>

#include <json/value.h>

#include <kovra/core/types.h>
#include <kovra/loader/json5.h>

// The outcome of one read: the result, the value and the message.
struct Json5Read {
    bool ok = false;
    Json::Value value;
    std::string errs;
};

inline Json5Read readJson5(const std::string& text, int depth = 100) {
    std::istringstream in(text);
    Json5Read result;
    result.ok = Json5::parse(in, result.value, &result.errs, depth);
    return result;
}

// A document that must read; the message is thrown otherwise.
inline Json::Value json5(const std::string& text) {
    Json5Read r = readJson5(text);
    if (!r.ok) throw std::invalid_argument(r.errs + " in " + text);
    return r.value;
}

// A template table from an object of template objects, as a schema's "templates".
inline kovra::TemplateTable templateTable(const Json::Value& templates) {
    kovra::TemplateTable table;
    for (const auto& name : templates.getMemberNames())
        for (const auto& key : templates[name].getMemberNames()) table[name][key] = templates[name][key];
    return table;
}
