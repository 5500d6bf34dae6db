/*
 * Turns a JSON tree of path segments into KovraSegment objects. readSegment first expands a
 * document's template chain. It then reads pattern, flags, targets, parse and format rules,
 * placeholders and endpoints, and recurses through readChildren, readSwitch and readPartitions for
 * nested paths, switch cases and partitions. Every read runs inside readingKey or readingElement,
 * so a wrongly typed value reports the key path that leads to it. One ancestor list is passed down
 * the whole recursion and kept by AncestorScope, so a templated document that reappears below an
 * equal copy of itself is refused instead of read forever.
 */
#include <kovra/loader/segment_document.h>

#include <set>
#include <stdexcept>

#include <kovra/core/string_utils.h>
#include <kovra/loader/document_merge.h>
#include <kovra/loader/rule_document.h>

#include "key_parts.h"
#include "schema_value_error.h"

namespace kovra::core {
namespace {

using Segments = std::vector<std::shared_ptr<KovraSegment>>;

// The documents with a "template" on the way from the root to the segment being
// read. Reading a segment depends on its document alone, so meeting one of
// them again below itself means the templates would nest without end.
using TemplatedAncestors = std::vector<const Json::Value*>;

// Declared ahead because readChildren, readSwitch and readPartitions call back into it for nested
// segments.
std::shared_ptr<KovraSegment> readSegment(const std::string& name, const Json::Value& doc,
                                          const TemplateTable& templates,
                                          TemplatedAncestors& ancestors);

// Keeps a templated document on the ancestor list while its subtree is read.
class AncestorScope {
public:
    AncestorScope(TemplatedAncestors& ancestors, const Json::Value& doc) : ancestors_(ancestors) {
        ancestors_.push_back(&doc);
    }
    // Pops on every way out of readSegment, a throw included, so the list holds only the templated
    // documents on the current path.
    ~AncestorScope() { ancestors_.pop_back(); }
    // A copy would pop the same entry a second time.
    AncestorScope(const AncestorScope&) = delete;
    AncestorScope& operator=(const AncestorScope&) = delete;

private:
    TemplatedAncestors& ancestors_;
};

void refuseEndlessNesting(const std::string& name, const Json::Value& doc,
                          const TemplatedAncestors& ancestors) {
    const Json::Value& template_name = doc["template"];
    for (const Json::Value* ancestor : ancestors) {
        // Compares values, not addresses. Templates are copied into merged documents, so a repeat
        // arrives as an equal copy of an ancestor. The single template member is compared before
        // the whole document.
        if ((*ancestor)["template"] == template_name && *ancestor == doc) {
            throw std::runtime_error("Template '" + template_name.asString() +
                                     "' uses itself again in its nested segments (at segment '" +
                                     name + "')");
        }
    }
}

// Each element goes through asString, so one it cannot convert raises the document model's error,
// named by the caller's readingKey.
std::vector<std::string> texts(const Json::Value& list) {
    std::vector<std::string> result;
    result.reserve(list.size());
    for (const auto& element : list) result.push_back(element.asString());
    return result;
}

// An absent key counts as false. A present value is converted under readingKey, so a failure names
// the key.
bool isTrue(const Json::Value& doc, const char* key) {
    return doc.isMember(key) && readingKey(key, [&] { return doc[key].asBool(); });
}

// Each member becomes one child named by its key. An error inside it names that key after the
// steps the callers named.
Segments readChildren(const Json::Value& paths, const TemplateTable& templates,
                      TemplatedAncestors& ancestors) {
    Segments children;
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        const std::string name = it.name();
        readingKey(name, [&] { children.push_back(readSegment(name, *it, templates, ancestors)); });
    }
    return children;
}

// Applies the template chain: each template is the base, the document so far
// the overlay. Returns the expanded document (in merged, or doc itself when no
// template applies) and the first template name.
const Json::Value& expandTemplates(const Json::Value& doc, const TemplateTable& templates,
                                   Json::Value& merged, std::string& first_template) {
    const Json::Value* work = &doc;
    std::set<std::string> visited;
    while (work->isMember("template") && (*work)["template"].isString()) {
        const std::string template_name = (*work)["template"].asString();
        if (visited.empty()) first_template = template_name;
        // A name met twice ends the chain without error. The document merged so far is kept, with
        // its "template" member still naming the repeat.
        if (!visited.insert(template_name).second) break;
        const auto found = templates.find(template_name);
        // An unknown name also ends the chain. When no template was applied, the document itself
        // is returned unchanged.
        if (found == templates.end()) break;
        Json::Value base(Json::objectValue);
        for (const auto& [key, value] : found->second) base[key] = value;
        // Moving out of merged when it already holds the work spares a copy. merged is assigned
        // again before anything reads it.
        Json::Value overlay = work == &merged ? std::move(merged) : *work;
        // Removed so that the base's own "template", if it has one, drives the next pass. For
        // example, {template:A, x:1}, with A = {template:B, y:2} and B = {z:3}, becomes
        // {template:B, y:2, x:1}, then {z:3, y:2, x:1}, with first_template A.
        overlay.removeMember("template");
        merged = mergeJsonObjects(base, overlay);
        work = &merged;
    }
    return *work;
}

void readFlags(const Json::Value& doc, KovraSegment& segment) {
    if (doc.isMember("flags"))
        segment.flags = readingKey("flags", [&] { return parseSegmentFlags(doc["flags"]); });
    // Each of these booleans, when true, adds its bit to whatever the "flags" list set. Both
    // spellings of deprecated set the same bit.
    static const std::pair<const char*, SegmentFlags> kFlagKeys[] = {
        {"deprecated", SegmentFlags::DEPRECATED},     {"is_deprecated", SegmentFlags::DEPRECATED},
        {"is_intermediate", SegmentFlags::INTERMEDIATE}, {"is_readonly", SegmentFlags::READONLY},
        {"is_fallback", SegmentFlags::FALLBACK},
    };
    for (const auto& [key, bit] : kFlagKeys)
        if (isTrue(doc, key)) segment.flags = segment.flags | bit;
}

// Returns whether the segment has segment-level targets.
bool readSegmentTargets(const Json::Value& doc, KovraSegment& segment) {
    if (doc.isMember("targets")) {
        segment.targets = readingKey("targets", [&] { return parseTargets(doc["targets"]); });
        return true;
    }
    // Read only when "targets" is absent. A string "target" makes one target, keyed by that text,
    // fed from the variable "value". Its key check is reported at "target".
    if (doc["target"].isString()) {
        const std::string key = doc["target"].asString();
        readingKey("target", [&] { boundKeyParts(key); });
        Target target;
        target.variable = "value";
        segment.targets[key] = target;
        return true;
    }
    return false;
}

void readSwitch(const Json::Value& cases, KovraSegment& segment, const TemplateTable& templates,
                TemplatedAncestors& ancestors) {
    for (Json::ArrayIndex i = 0; i < cases.size(); ++i) {
        readingElement(i, [&] {
            const Json::Value& branch = cases[i];
            // A case without "value" is keyed by its position, so the third case becomes "2". A
            // later case with the same key replaces the earlier case's children or endpoint.
            const std::string key = branch.isMember("value")
                                        ? readingKey("value", [&] { return branch["value"].asString(); })
                                        : std::to_string(i);
            if (branch["paths"].isObject()) {
                segment.branches[key] =
                    readingKey("paths", [&] { return readChildren(branch["paths"], templates, ancestors); });
            }
            if (branch["endpoint"].isString()) segment.branch_endpoints[key] = branch["endpoint"].asString();
        });
    }
}

void readPartitions(const Json::Value& partitions, KovraSegment& segment,
                    const TemplateTable& templates, TemplatedAncestors& ancestors) {
    if (partitions.isObject()) {
        segment.partitions = readChildren(partitions, templates, ancestors);
    } else if (partitions.isArray()) {
        for (Json::ArrayIndex i = 0; i < partitions.size(); ++i) {
            readingElement(i, [&] {
                const Json::Value& element = partitions[i];
                const std::string name = element.isMember("name")
                                             ? readingKey("name", [&] { return element["name"].asString(); })
                                             : "partition_" + std::to_string(i);
                segment.partitions.push_back(readSegment(name, element, templates, ancestors));
            });
        }
    } else {
        // Neither object nor array, which includes an absent member read as null: no partitions
        // and no flag.
        return;
    }
    // Set for an empty object or array as well.
    segment.flags = segment.flags | SegmentFlags::HAS_PARTITIONS;
}

std::shared_ptr<KovraSegment> readSegment(const std::string& name, const Json::Value& doc,
                                          const TemplateTable& templates,
                                          TemplatedAncestors& ancestors) {
    // The first member test also refuses a document that is neither an object nor null.
    const bool templated = doc.isMember("template") && doc["template"].isString();
    // Only templated documents go on the ancestor list; the others cannot start an endless
    // nesting.
    std::optional<AncestorScope> scope;
    if (templated) {
        // Checked before the push, so the document is not compared with itself.
        refuseEndlessNesting(name, doc, ancestors);
        scope.emplace(ancestors, doc);
    }

    // merged must outlive every use of d, which may refer into it.
    Json::Value merged;
    std::string first_template;
    const Json::Value& d = expandTemplates(doc, templates, merged, first_template);

    auto segment = std::make_shared<KovraSegment>();
    segment->name = name;
    segment->template_name = first_template;

    // A string "pattern" takes precedence over "options".
    if (d["pattern"].isString()) {
        segment->pattern = d["pattern"].asString();
    } else if (d["options"].isArray()) {
        // Options are alternatives as written: they are not escaped.
        segment->pattern = readingKey("options", [&] { return "(" + joinStrings(texts(d["options"]), "|") + ")"; });
    }
    readFlags(d, *segment);
    if (d["endpoint"].isString()) segment->endpoint = d["endpoint"].asString();

    // Tells readParseRules whether segment-level targets were already read.
    const bool has_segment_targets = readSegmentTargets(d, *segment);
    if (d.isMember("parse"))
        readingKey("parse", [&] { readParseRules(d["parse"], *segment, has_segment_targets); });
    if (d.isMember("format")) readingKey("format", [&] { readFormatRules(d["format"], *segment); });
    // Runs whether or not a "format" member was read.
    addDefaultFormatRule(*segment);

    if (d["format_update_keys"].isArray()) {
        readingKey("format_update_keys", [&] {
            const Json::Value& keys = d["format_update_keys"];
            for (Json::ArrayIndex i = 0; i < keys.size(); ++i) {
                std::string key = keys[i].asString();
                readingElement(i, [&] { boundKeyParts(key); });
                segment->format_update_keys.push_back(std::move(key));
            }
        });
    }
    const Json::Value& placeholders = d["placeholders"];
    if (placeholders.isObject()) {
        for (auto it = placeholders.begin(); it != placeholders.end(); ++it) {
            // Placeholder values that are not strings are skipped without an error.
            if (!it->isString()) continue;
            const std::string key = it.name();
            // A key failing its part check is reported at "placeholders", not at the key itself.
            readingKey("placeholders", [&] { boundKeyParts(key); });
            segment->placeholders[key] = it->asString();
        }
    }
    if (d["partition_segmenter"].isString()) segment->partition_segmenter = d["partition_segmenter"].asString();
    if (d.isMember("ordered_partitions"))
        segment->ordered_partitions = readingKey("ordered_partitions", [&] { return d["ordered_partitions"].asBool(); });

    if (d["paths"].isObject()) {
        Segments children = readingKey("paths", [&] { return readChildren(d["paths"], templates, ancestors); });
        // Plain children are kept under the empty branch key. An empty "paths" object adds no
        // branch.
        if (!children.empty()) segment->branches[""] = std::move(children);
    }
    if (d["switch"].isArray())
        readingKey("switch", [&] { readSwitch(d["switch"], *segment, templates, ancestors); });
    readingKey("partitions", [&] { readPartitions(d["partitions"], *segment, templates, ancestors); });
    return segment;
}

}  // namespace

std::vector<std::shared_ptr<KovraSegment>> parseRootSegments(const Json::Value& paths,
                                                             const TemplateTable& templates) {
    // Anything but an object yields no segments. Each call starts a fresh ancestor list.
    if (!paths.isObject()) return {};
    TemplatedAncestors ancestors;
    return readChildren(paths, templates, ancestors);
}

std::shared_ptr<KovraSegment> parseSegmentFromJson(const std::string& name, const Json::Value& doc,
                                                   const TemplateTable& templates) {
    // Reads one named segment with an ancestor list of its own, so nesting from earlier calls does
    // not count.
    TemplatedAncestors ancestors;
    return readSegment(name, doc, templates, ancestors);
}

SegmentFlags parseSegmentFlags(const Json::Value& flags) {
    SegmentFlags bits = SegmentFlags::NONE;
    // A value that is not an array sets no flags. Words not in the table are ignored, and PROMOTE
    // and OMIT can be set only through this list.
    if (!flags.isArray()) return bits;
    static const std::pair<const char*, SegmentFlags> kWords[] = {
        {"deprecated", SegmentFlags::DEPRECATED}, {"readonly", SegmentFlags::READONLY},
        {"promote", SegmentFlags::PROMOTE},       {"omit", SegmentFlags::OMIT},
        {"intermediate", SegmentFlags::INTERMEDIATE}, {"fallback", SegmentFlags::FALLBACK},
    };
    for (const auto& element : flags) {
        const std::string word = element.asString();
        for (const auto& [text, bit] : kWords)
            if (word == text) bits = bits | bit;
    }
    return bits;
}

std::map<std::string, Target> parseTargets(const Json::Value& targets) {
    std::map<std::string, Target> result;
    // A value that is not an object gives no targets.
    if (!targets.isObject()) return result;
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        // Named by the caller's key: the target's own name can be long.
        boundKeyParts(it.name());
        Target target;
        const Json::Value& description = *it;
        // A string description is the variable name alone. Any other value that is not an object
        // leaves a default Target.
        if (description.isString()) {
            target.variable = description.asString();
        } else if (description.isObject()) {
            const Json::Value& group = description["group"];
            // A "group" that is neither an integer nor a string leaves the group unset.
            if (group.isInt()) {
                target.group = group.asInt();
            } else if (group.isString()) {
                target.group = group.asString();
            }
            // Reads under the target's name, so a wrongly typed member reports
            // targets.<name>.<member>.
            readingKey(it.name(), [&] {
                if (description.isMember("variable"))
                    target.variable = readingKey("variable", [&] { return description["variable"].asString(); });
                if (description.isMember("type"))
                    target.type = readingKey("type", [&] { return description["type"].asString(); });
                if (description.isMember("is_array"))
                    target.is_array = readingKey("is_array", [&] { return description["is_array"].asBool(); });
            });
        }
        result.emplace(it.name(), std::move(target));
    }
    return result;
}

}  // namespace kovra::core
