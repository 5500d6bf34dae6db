#include <kovra/loader/rule_document.h>

#include <string>
#include <vector>

#include "key_parts.h"
#include "schema_value_error.h"

namespace kovra::core {
namespace {

// The elements of a list value taken as text. Indexing (not iterating) makes
// a scalar give no element and an object with members raise, as arrays are
// expected here.
std::vector<std::string> texts(const Json::Value& list) {
    std::vector<std::string> result;
    result.reserve(list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) result.push_back(list[i].asString());
    return result;
}

// A new rule: "when" and "parsed" are always present, empty until filled.
AnyMap newRule() {
    AnyMap rule;
    rule["when"] = std::any();
    rule["parsed"] = std::any();
    return rule;
}

// The texts of an expression list, each within the bound on the keys it names.
std::vector<std::string> expressionTexts(const Json::Value& list) {
    std::vector<std::string> result = texts(list);
    for (std::size_t i = 0; i < result.size(); ++i)
        readingElement(static_cast<unsigned>(i), [&] { boundExpressionKeys(result[i]); });
    return result;
}

// One expression text under `key`.
std::string expressionText(const char* key, const Json::Value& value) {
    return readingKey(key, [&] {
        std::string text = value.asString();
        boundExpressionKeys(text);
        return text;
    });
}

AnyMap ruleWithExpressions(std::vector<std::string> expressions) {
    AnyMap rule = newRule();
    rule["expressions"] = std::move(expressions);
    return rule;
}

// "expressions" when it is an array, else a string "expression", else none.
void setObjectExpressions(const Json::Value& object, AnyMap& rule) {
    const Json::Value& list = object["expressions"];
    if (list.isArray()) {
        rule["expressions"] = readingKey("expressions", [&] { return expressionTexts(list); });
    } else if (object["expression"].isString()) {
        rule["expressions"] = std::vector<std::string>{expressionText("expression", object["expression"])};
    }
}

// A rule target: a variable name, or a regular-expression group with an
// optional type and array flag. Other descriptions give nothing.
std::optional<std::any> ruleTarget(const Json::Value& description) {
    if (description.isString()) return std::any(description.asString());
    if (!description.isObject() || !description.isMember("group")) return std::nullopt;
    AnyMap entry;
    entry["group"] = readingKey("group", [&] { return description["group"].asInt(); });
    if (description["type"].isString()) entry["type"] = description["type"].asString();
    if (description.isMember("is_array") && readingKey("is_array", [&] { return description["is_array"].asBool(); }))
        entry["is_array"] = true;
    return std::any(std::move(entry));
}

// The segment target that a rule target stands for.
Target segmentTarget(const std::any& entry) {
    Target target;
    if (const auto* variable = std::any_cast<std::string>(&entry)) {
        target.variable = *variable;
        return target;
    }
    const auto& group = std::any_cast<const AnyMap&>(entry);
    target.group = std::any_cast<int>(group.at("group"));
    if (auto it = group.find("type"); it != group.end()) target.type = std::any_cast<std::string>(it->second);
    target.is_array = group.count("is_array") > 0;
    return target;
}

// The "targets" map of a rule; with add_to, entries are also given to the
// segment under keys it does not hold yet.
AnyMap ruleTargets(const Json::Value& targets, std::map<std::string, Target>* add_to) {
    AnyMap result;
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        const std::string key = it.name();
        auto entry = readingKey(key, [&] { return ruleTarget(*it); });
        if (!entry) continue;
        // Named by the caller's key: the target's own name can be long.
        boundKeyParts(key);
        if (add_to && add_to->count(key) == 0) add_to->emplace(key, segmentTarget(*entry));
        result[key] = std::move(*entry);
    }
    return result;
}

AnyMap formatCondition(const Json::Value& when) {
    AnyMap condition;
    if (when["key"].isString()) {
        const std::string key = when["key"].asString();
        readingKey("key", [&] { boundKeyParts(key); });
        condition["keys"] = std::vector<std::string>{key};
    } else if (when["keys"].isArray()) {
        condition["keys"] = readingKey("keys", [&] {
            std::vector<std::string> keys = texts(when["keys"]);
            for (std::size_t i = 0; i < keys.size(); ++i)
                readingElement(static_cast<unsigned>(i), [&] { boundKeyParts(keys[i]); });
            return keys;
        });
    }
    if (when.isMember("exists")) condition["exists"] = readingKey("exists", [&] { return when["exists"].asBool(); });
    return condition;
}

bool allStrings(const Json::Value& list) {
    for (const auto& element : list)
        if (!element.isString()) return false;
    return true;
}

// Pattern characters that make a pattern more than plain text.
bool isPlainText(const std::string& pattern) {
    return pattern.find_first_of("()[]{}+*?|^$\\.") == std::string::npos;
}

}  // namespace

void readParseRules(const Json::Value& parse, KovraSegment& segment, bool has_segment_targets) {
    if (parse.isObject()) {
        AnyMap rule = newRule();
        setObjectExpressions(parse, rule);
        if (parse["targets"].isObject()) {
            rule["targets"] = readingKey("targets", [&] {
                return ruleTargets(parse["targets"], has_segment_targets ? nullptr : &segment.targets);
            });
        }
        if (parse["target"].isString() && !parse.isMember("targets")) {
            const std::string key = parse["target"].asString();
            readingKey("target", [&] { boundKeyParts(key); });
            Target target;
            target.variable = "value";
            segment.targets[key] = target;
        }
        segment.parse.push_back(std::move(rule));
    } else if (parse.isArray()) {
        for (Json::ArrayIndex i = 0; i < parse.size(); ++i) {
            const Json::Value& element = parse[i];
            AnyMap rule = newRule();
            if (element.isObject()) {
                readingElement(i, [&] {
                    if (element.isMember("expressions")) {
                        rule["expressions"] =
                            readingKey("expressions", [&] { return expressionTexts(element["expressions"]); });
                    } else if (element.isMember("expression")) {
                        rule["expressions"] =
                            std::vector<std::string>{expressionText("expression", element["expression"])};
                    }
                    if (element["targets"].isObject())
                        rule["targets"] = readingKey("targets", [&] { return ruleTargets(element["targets"], nullptr); });
                });
            }
            segment.parse.push_back(std::move(rule));
        }
    }
}

void readFormatRules(const Json::Value& format, KovraSegment& segment) {
    if (format.isString()) {
        std::string text = format.asString();
        boundExpressionKeys(text);
        segment.format.push_back(ruleWithExpressions({std::move(text)}));
    } else if (format.isObject()) {
        AnyMap rule = newRule();
        setObjectExpressions(format, rule);
        segment.format.push_back(std::move(rule));
    } else if (format.isArray() && allStrings(format)) {
        segment.format.push_back(ruleWithExpressions(expressionTexts(format)));
    } else if (format.isArray()) {
        // Conditional rules: one per object; strings and other elements are skipped.
        for (Json::ArrayIndex i = 0; i < format.size(); ++i) {
            const Json::Value& element = format[i];
            if (!element.isObject()) continue;
            AnyMap rule = newRule();
            if (element["expression"].isString()) {
                rule["expressions"] = std::vector<std::string>{
                    readingElement(i, [&] { return expressionText("expression", element["expression"]); })};
            }
            if (element["when"].isObject()) {
                rule["when"] = readingElement(i, [&] {
                    return readingKey("when", [&] { return formatCondition(element["when"]); });
                });
            }
            segment.format.push_back(std::move(rule));
        }
    }
}

void addDefaultFormatRule(KovraSegment& segment) {
    if (!segment.format.empty()) return;
    for (const auto& [key, target] : segment.targets) {
        if (target.variable && *target.variable == "value") {
            segment.format.push_back(ruleWithExpressions({"{" + key + "}"}));
            return;
        }
    }
    if (segment.pattern && isPlainText(*segment.pattern))
        segment.format.push_back(ruleWithExpressions({*segment.pattern}));
}

}  // namespace kovra::core
