#include <any>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include <kovra/core/schema_records.h>

#include "bindings.h"
#include "box.h"
#include "conversions.h"
#include "segment_list.h"
#include "strict_casts.h"
#include "tree_edits.h"

namespace kovra::python {

namespace {

using SegmentPtr = std::shared_ptr<KovraSegment>;
using BranchMap = std::map<std::string, SegmentList>;
using RuleList = std::vector<AnyMap>;

py::list rulesToPy(const RuleList& rules) {
    py::list result;
    for (const auto& rule : rules) {
        py::dict item;
        for (const auto& [key, value] : rule) item[py::str(key)] = anyToPy(value);
        result.append(std::move(item));
    }
    return result;
}

// A Python list converts to a list of values, while the resolver runs only
// the lists of texts that a loaded schema holds ("expressions", and the
// "keys" of a "when"): such a list whose every element is a text is stored as
// one, so that a rule assigned from Python runs as the same rule loaded.
void holdTextsAsTexts(AnyMap& map, const char* key) {
    const auto entry = map.find(key);
    if (entry == map.end()) return;
    const auto* values = std::any_cast<std::vector<std::any>>(&entry->second);
    if (!values) return;
    std::vector<std::string> texts;
    texts.reserve(values->size());
    for (const auto& value : *values) {
        const auto* text = std::any_cast<std::string>(&value);
        if (!text) return;
        texts.push_back(*text);
    }
    entry->second = std::move(texts);
}

AnyMap ruleFromPy(const py::handle& rule) {
    AnyMap converted = boxDataFromObject(rule);
    holdTextsAsTexts(converted, "expressions");
    if (const auto when = converted.find("when"); when != converted.end())
        if (auto* condition = std::any_cast<AnyMap>(&when->second)) holdTextsAsTexts(*condition, "keys");
    return converted;
}

// Every rule is converted before the segment's list is touched, so a rule that
// fails to convert leaves the old rules in place.
RuleList rulesFromPy(const py::list& rules) {
    RuleList converted;
    converted.reserve(rules.size());
    for (const auto& rule : rules) converted.push_back(ruleFromPy(rule));
    return converted;
}

}  // namespace

void bindKovraSegment(py::module_& m) {
    // The class exists before its attributes, so their signatures can name it.
    // Every setter's write is an edit of a tree (tree_edits.h).
    py::class_<KovraSegment, SegmentPtr> segment(m, "KovraSegment");
    segment.def(py::init<>());
    defEditedReadwrite(segment, "name", &KovraSegment::name)
        .def_property(
            "pattern", [](const KovraSegment& s) { return s.pattern; },
            [](KovraSegment& s, const py::object& value) {
                refuseEditDuringCall();
                replaceField(s, s.pattern, optionalStringFromPy(value));
            })
        // Read as a value, not an object aliasing the field. None is the cast
        // error rather than an argument mismatch.
        .def_property(
            "flags", [](const KovraSegment& s) { return s.flags; },
            [](KovraSegment& s, const SegmentFlags* flags) {
                refuseEditDuringCall();
                if (!flags) throw py::cast_error("Unable to cast None to SegmentFlags");
                replaceField(s, s.flags, *flags);
            })
        .def_property(
            "parse", [](const KovraSegment& s) { return rulesToPy(s.parse); },
            [](KovraSegment& s, const py::list& rules) {
                refuseEditDuringCall();
                replaceField(s, s.parse, rulesFromPy(rules));
            })
        .def_property(
            "format", [](const KovraSegment& s) { return rulesToPy(s.format); },
            [](KovraSegment& s, const py::list& rules) {
                refuseEditDuringCall();
                replaceField(s, s.format, rulesFromPy(rules));
            });
    defEditedStrictReadwrite(segment, "format_update_keys", &KovraSegment::format_update_keys)
        // Targets read as copies: an object that pointed into the map would
        // dangle once the map is assigned again.
        .def_property(
            "targets", [](const KovraSegment& s) { return s.targets; },
            [](KovraSegment& s, Strict<std::map<std::string, Target>> targets) {
                refuseEditDuringCall();
                replaceField(s, s.targets, std::move(targets.value));
            });
    defEditedReadwrite(segment, "template", &KovraSegment::template_name)
        .def_property(
            "parent", [](const KovraSegment& s) { return s.parent.lock(); },
            [](KovraSegment& s, const py::object& value) {
                refuseEditDuringCall();
                std::weak_ptr<KovraSegment> parent;
                if (!value.is_none()) parent = value.cast<SegmentPtr>();
                replaceField(s, s.parent, std::move(parent));
            })
        .def_property(
            "placeholders", [](const KovraSegment& s) { return Box(s.placeholders); },
            [](KovraSegment& s, const py::object& value) {
                refuseEditDuringCall();
                replaceField(s, s.placeholders, boxDataFromObject(value));
            })
        .def_property(
            "branches", [](const KovraSegment& s) { return s.branches; },
            [](KovraSegment& s, Strict<BranchMap> branches) {
                refuseEditDuringCall();
                for (const auto& entry : branches.value) requireSegments(entry.second, "branches");
                replaceField(s, s.branches, std::move(branches.value));
            });
    defEditedReadwrite(segment, "endpoint", &KovraSegment::endpoint)
        .def_property(
            "partition_segmenter", [](const KovraSegment& s) { return s.partition_segmenter; },
            [](KovraSegment& s, const py::object& value) {
                refuseEditDuringCall();
                replaceField(s, s.partition_segmenter, optionalStringFromPy(value));
            })
        .def_property(
            "partitions", [](const KovraSegment& s) { return s.partitions; },
            [](KovraSegment& s, Strict<SegmentList> partitions) {
                refuseEditDuringCall();
                requireSegments(partitions.value, "partitions");
                replaceField(s, s.partitions, std::move(partitions.value));
            });
    defEditedReadwrite(segment, "ordered_partitions", &KovraSegment::ordered_partitions);
    defEditedStrictReadwrite(segment, "branch_endpoints", &KovraSegment::branch_endpoints);
}

}  // namespace kovra::python
