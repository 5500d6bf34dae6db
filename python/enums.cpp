/*
 * Publishes the core's enumerations to Python, giving most values both a CamelCase and an
 * uppercase name. The flag types accept integer arithmetic and bitwise operators and define truth
 * as a nonzero value. export_values also copies every name onto the module, so a name exported by
 * two enumerations ends up with the later one. bindFunctorParams adds the functor parameter
 * markers as plain string constants.
 */
#include <pybind11/operators.h>

#include <kovra/core/enums.h>

#include "bindings.h"

namespace kovra::python {

void bindEnums(py::module_& m) {
    // Both spellings are registered for the same value, and export_values places both on the
    // module as well as on the enum.
    py::enum_<Verbosity>(m, "Verbosity", "Logging verbosity levels used by Kovra.")
        .value("Quiet", Verbosity::Quiet)
        .value("Info", Verbosity::Info)
        .value("Flow", Verbosity::Flow)
        .value("Detail", Verbosity::Detail)
        .value("Trace", Verbosity::Trace)
        .value("QUIET", Verbosity::Quiet)
        .value("INFO", Verbosity::Info)
        .value("FLOW", Verbosity::Flow)
        .value("DETAIL", Verbosity::Detail)
        .value("TRACE", Verbosity::Trace)
        .export_values();

    // py::arithmetic lets these values compare and convert as integers. & and | use the core's own
    // operators on SegmentFlags, and __bool__ makes NONE, and only a zero value, false.
    py::enum_<SegmentFlags>(
        m, "SegmentFlags",
        "Bitflags that describe lifecycle and traversal behavior for schema segments.",
        py::arithmetic())
        .value("NONE", SegmentFlags::NONE)
        .value("DEPRECATED", SegmentFlags::DEPRECATED)
        .value("READONLY", SegmentFlags::READONLY)
        .value("PROMOTE", SegmentFlags::PROMOTE)
        .value("OMIT", SegmentFlags::OMIT)
        .value("INTERMEDIATE", SegmentFlags::INTERMEDIATE)
        .value("HAS_PARTITIONS", SegmentFlags::HAS_PARTITIONS)
        .value("FALLBACK", SegmentFlags::FALLBACK)
        .export_values()
        .def(py::self & py::self)
        .def(py::self | py::self)
        .def("__bool__", [](SegmentFlags self) { return static_cast<int>(self) != 0; });

    // Exported after SegmentFlags: its NONE is the one the module keeps.
    py::enum_<ResolverStatus>(m, "ResolverStatus",
                              "Status flags describing the outcome of a resolver operation.",
                              py::arithmetic())
        .value("NONE", ResolverStatus::NONE)
        .value("SUCCESS", ResolverStatus::SUCCESS)
        .value("MISSING_TARGETS", ResolverStatus::MISSING_TARGETS)
        .value("PARTIAL", ResolverStatus::PARTIAL)
        .value("AMBIGUOUS", ResolverStatus::AMBIGUOUS)
        .value("ERROR", ResolverStatus::ERROR)
        .export_values()
        .def(py::self | py::self)
        .def(py::self & py::self)
        .def("__int__",
             [](ResolverStatus self) { return static_cast<unsigned>(static_cast<int>(self)); })
        // So that `if status & ResolverStatus.ERROR:` tests the bit, as with SegmentFlags.
        .def("__bool__", [](ResolverStatus self) { return static_cast<int>(self) != 0; });

    // Each of the two modes is reachable under both spellings.
    py::enum_<ExpressionMode>(m, "ExpressionMode", "Direction of expression evaluation.")
        .value("Parse", ExpressionMode::Parse)
        .value("Format", ExpressionMode::Format)
        .value("PARSE", ExpressionMode::Parse)
        .value("FORMAT", ExpressionMode::Format)
        .export_values();

    // The same two-spelling scheme as Verbosity, with each name mapping to the same Language
    // value.
    py::enum_<Language>(m, "Language",
                        "Implementation language for externally registered resources.")
        .value("Python", Language::Python)
        .value("JavaScript", Language::JavaScript)
        .value("Other", Language::Other)
        .value("PYTHON", Language::Python)
        .value("JAVASCRIPT", Language::JavaScript)
        .value("OTHER", Language::Other)
        .export_values();
}

void bindFunctorParams(py::module_& m) {
    // All four markers are strings, including both index markers, rather than Python ints.
    m.attr("OPTIONAL") = "?";
    m.attr("GREEDY") = "+";
    m.attr("FIRST_INDEX") = "0";
    m.attr("LAST_INDEX") = "-1";
}

}  // namespace kovra::python
