#include <kovra/loader/schema_document.h>

#include <charconv>
#include <cmath>
#include <vector>

#include "schema_value_error.h"

namespace kovra::core {
namespace {

// The text of a member, or "" when it is missing.
std::string memberText(const Json::Value& doc, const char* key) {
    if (!doc.isMember(key)) return std::string();
    return readingKey(key, [&] { return doc[key].asString(); });
}

// A real laid out as the document model writes it (the "%.17g" layout, with
// ".0" when neither point nor exponent shows), but with the fewest digits
// that read back as the same number: 0.1 is "0.1", not "0.10000000000000001".
std::string shortestRealText(double value) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, written.ptr);  // "-1.5e-05": shortest digits and the exponent
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (scientific[i] != '.') digits += scientific[i];
    const int exponent = std::stoi(scientific.substr(e + 1));

    std::string text = negative ? "-" : "";
    if (exponent < -4 || exponent >= 17) {
        text += digits.front();
        if (digits.size() > 1) text += "." + digits.substr(1);
        text += exponent < 0 ? "e-" : "e+";
        const std::string magnitude = std::to_string(std::abs(exponent));
        if (magnitude.size() < 2) text += '0';
        text += magnitude;
        return text;
    }
    if (exponent < 0) {
        text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        return text;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) return text + digits + std::string(whole - digits.size(), '0') + ".0";
    return text + digits.substr(0, whole) + "." + digits.substr(whole);
}

// The text a context filter expects: a real as its shortest text, every
// other value as the document model converts it.
std::string filterText(const Json::Value& value) {
    if (value.type() == Json::realValue && std::isfinite(value.asDouble()))
        return shortestRealText(value.asDouble());
    return value.asString();
}

// A string member's text; nothing for a missing or non-string member.
std::optional<std::string> stringMember(const Json::Value& doc, const char* key) {
    if (doc.isMember(key) && doc[key].isString()) return doc[key].asString();
    return std::nullopt;
}

}  // namespace

KovraSchemaInfo parseSchemaInfo(const Json::Value& doc, const std::string& path) {
    KovraSchemaInfo info;
    info.path = path;
    info.uid = memberText(doc, "uid");
    info.root_path = memberText(doc, "root_path");
    info.path_pattern = memberText(doc, "pattern");
    info.segmenter_uid = memberText(doc, "segmenter");

    // A non-string "extends" does not hide a string "inherits".
    if (auto parent = stringMember(doc, "extends")) {
        info.extends = std::move(parent);
    } else if (auto inherited = stringMember(doc, "inherits")) {
        info.extends = std::move(inherited);
    }

    const Json::Value& functors = doc["functors"];
    if (functors.isArray()) {
        readingKey("functors", [&] {
            for (Json::ArrayIndex i = 0; i < functors.size(); ++i) {
                const Json::Value& entry = functors[i];
                if (entry.isString()) {
                    info.functor_uids.push_back(entry.asString());
                } else if (entry.isObject() && entry.isMember("uid")) {
                    readingElement(i, [&] {
                        readingKey("uid", [&] { info.functor_uids.push_back(entry["uid"].asString()); });
                    });
                }
            }
        });
    }

    const Json::Value& aliases = doc["aliases"];
    if (aliases.isObject()) {
        readingKey("aliases", [&] {
            for (auto it = aliases.begin(); it != aliases.end(); ++it) {
                const std::string name = it.name();
                readingKey(name, [&] { info.functor_aliases[name] = it->asString(); });
            }
        });
    }

    const Json::Value& filters = doc["context_filters"];
    if (filters.isArray()) {
        readingKey("context_filters", [&] {
            for (Json::ArrayIndex i = 0; i < filters.size(); ++i) {
                const Json::Value& entry = filters[i];
                AnyMap filter;
                readingElement(i, [&] {
                    // Members are tested directly: a string or number element raises, null gives {}.
                    for (const auto& name : entry.getMemberNames())
                        readingKey(name, [&] { filter[name] = filterText(entry[name]); });
                });
                info.context_filters.push_back(std::move(filter));
            }
        });
    }
    return info;
}

KovraConfig parseConfig(const Json::Value& config) {
    KovraConfig result;
    if (!config.isObject()) return result;
    if (config.isMember("case_sensitive"))
        result.case_sensitive = readingKey("case_sensitive", [&] { return config["case_sensitive"].asBool(); });
    if (config.isMember("variables")) result.global_variables = jsonObjectToAnyMap(config["variables"]);
    if (config.isMember("functor_variables"))
        result.functor_variables = jsonObjectToAnyMap(config["functor_variables"]);
    if (config.isMember("placeholder_variables"))
        result.placeholder_variables = jsonObjectToAnyMap(config["placeholder_variables"]);
    return result;
}

AnyMap jsonObjectToAnyMap(const Json::Value& value) {
    AnyMap result;
    if (!value.isObject()) return result;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const Json::Value& member = *it;
        if (member.isString()) {
            result[it.name()] = member.asString();
        } else if (member.isInt()) {
            // jsoncpp counts integral reals of the 32-bit range (1.0, 1e3) as int too.
            result[it.name()] = member.asInt();
        } else if (member.isBool()) {
            result[it.name()] = member.asBool();
        } else if (member.isDouble()) {
            result[it.name()] = member.asDouble();
        } else if (member.isObject()) {
            result[it.name()] = jsonObjectToAnyMap(member);
        } else if (member.isArray()) {
            std::vector<std::string> texts;
            for (const auto& element : member)
                if (element.isString()) texts.push_back(element.asString());
            result[it.name()] = std::move(texts);
        }
    }
    return result;
}

}  // namespace kovra::core
