/*
 * Binds the Target and KovraSchema records to Python. A Target's group holds nothing, an int or a
 * string, and reads back as None, int or str. KovraSchema is held by a shared pointer. Each of its
 * three setters first calls refuseEditDuringCall, then checks its argument, and only then writes
 * through replaceField.
 */
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <pybind11/stl.h>

#include <kovra/core/schema_records.h>

#include "bindings.h"
#include "conversions.h"
#include "segment_list.h"
#include "strict_casts.h"
#include "tree_edits.h"

namespace kovra::python {

namespace {

// Record members are copied in whole; an empty argument is refused as a wrong
// type rather than read as a null reference.
template <typename Record>
const Record& requireRecord(const Record* record, const char* attribute) {
    // A None argument arrives here as a null pointer. It becomes a TypeError that names the
    // attribute, e.g. "info cannot be None".
    if (!record) throw py::type_error(std::string(attribute) + " cannot be None");
    return *record;
}

}  // namespace

void bindTarget(py::module_& m) {
    py::class_<Target>(m, "Target")
        .def(py::init<>())
        .def_property(
            "group",
            [](const Target& target) -> py::object {
                if (!target.group) return py::none();
                // std::visit casts whichever alternative is held, so Python sees the int or the
                // string itself.
                return std::visit([](const auto& held) -> py::object { return py::cast(held); },
                                  *target.group);
            },
            [](Target& target, const py::object& value) {
                if (value.is_none()) {
                    target.group.reset();
                } else if (py::isinstance<py::int_>(value)) {
                    target.group = value.cast<int>();
                } else {
                    target.group = loadString(value);
                }
            })
        .def_property(
            "variable", [](const Target& target) { return target.variable; },
            [](Target& target, const py::object& value) {
                target.variable = optionalStringFromPy(value);
            })
        .def_readwrite("type", &Target::type)
        .def_readwrite("is_array", &Target::is_array);
}

// Every setter's write is an edit of a tree (tree_edits.h).
void bindKovraSchema(py::module_& m) {
    py::class_<KovraSchema, std::shared_ptr<KovraSchema>>(m, "KovraSchema")
        .def(py::init<>())
        .def_property(
            "info", [](KovraSchema& schema) -> KovraSchemaInfo& { return schema.info; },
            [](KovraSchema& schema, const KovraSchemaInfo* info) {
                // The refusal comes before the argument check, so an edit made during a call fails
                // whatever the argument is.
                refuseEditDuringCall();
                replaceField(schema, schema.info, requireRecord(info, "info"));
            })
        .def_property(
            "root_segments", [](const KovraSchema& schema) { return schema.root_segments; },
            [](KovraSchema& schema, Strict<SegmentList> segments) {
                refuseEditDuringCall();
                // A None item is refused before replaceField runs, so the old list stays in place.
                requireSegments(segments.value, "root_segments");
                replaceField(schema, schema.root_segments, std::move(segments.value));
            })
        .def_property(
            "config", [](KovraSchema& schema) -> KovraConfig& { return schema.config; },
            [](KovraSchema& schema, const KovraConfig* config) {
                refuseEditDuringCall();
                replaceField(schema, schema.config, requireRecord(config, "config"));
            });
}

}  // namespace kovra::python
