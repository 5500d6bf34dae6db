#include <kovra/loader/schema_document.h>

#include <vector>

namespace kovra::core {
namespace {

// The text of a member, or "" when it is missing.
std::string memberText(const Json::Value& doc, const char* key) {
    return doc.isMember(key) ? doc[key].asString() : std::string();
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
        for (const auto& entry : functors) {
            if (entry.isString()) {
                info.functor_uids.push_back(entry.asString());
            } else if (entry.isObject() && entry.isMember("uid")) {
                info.functor_uids.push_back(entry["uid"].asString());
            }
        }
    }

    const Json::Value& aliases = doc["aliases"];
    if (aliases.isObject()) {
        for (auto it = aliases.begin(); it != aliases.end(); ++it)
            info.functor_aliases[it.name()] = it->asString();
    }

    const Json::Value& filters = doc["context_filters"];
    if (filters.isArray()) {
        for (const auto& entry : filters) {
            AnyMap filter;
            // Members are tested directly: a string or number element raises, null gives {}.
            for (const auto& name : entry.getMemberNames())
                filter[name] = entry[name].asString();
            info.context_filters.push_back(std::move(filter));
        }
    }
    return info;
}

KovraConfig parseConfig(const Json::Value& config) {
    KovraConfig result;
    if (!config.isObject()) return result;
    if (config.isMember("case_sensitive")) result.case_sensitive = config["case_sensitive"].asBool();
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
