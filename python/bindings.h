#pragma once

// The registration functions of the module, one per submodule or record family.
// module.cpp calls them in the order in which Python sees the names appear.

#include <pybind11/pybind11.h>

namespace kovra::python {

namespace py = pybind11;

void bindEnums(py::module_& m);              // enums.cpp
void bindFunctorParams(py::module_& m);      // enums.cpp

void bindRecordTypes(py::module_& m);        // record_types.cpp: the classes below, in order
void bindBox(py::module_& m);                // box.cpp
void bindPlaceholderValue(py::module_& m);   // placeholder_value.cpp
void bindConfigRecords(py::module_& m);      // config_records.cpp
void bindResultRecords(py::module_& m);      // result_records.cpp
void bindFunctorRecords(py::module_& m);     // functor_records.cpp
void bindExpressionRecords(py::module_& m);  // expression_records.cpp
void bindTarget(py::module_& m);             // schema_records.cpp
void bindKovraSegment(py::module_& m);       // segment_record.cpp
void bindKovraSchema(py::module_& m);        // schema_records.cpp

void bindInterfaces(py::module_& m);         // interfaces.cpp
void bindResolvers(py::module_& m);          // resolvers.cpp
void bindSegmenters(py::module_& m);         // segmenters.cpp
void bindFunctors(py::module_& m);           // functors.cpp
void bindCore(py::module_& m);               // core.cpp

// The messages of standard exceptions from the core reach Python decoded as
// file-system texts are, in the binding library's Python types.
void registerCoreErrorTexts();               // error_texts.cpp

// kovra._shortcut_calls, for the tests of the call shortcuts; bound last.
void bindShortcutTallies(py::module_& m);    // shortcut_tally.cpp
// kovra._compile_counts and the other hooks of the module's own tests.
void bindInternalHooks(py::module_& m);          // internal_hooks.cpp

// os.fork waits for the core calls of other threads (fork_gate.h).
void bindForkGate(py::module_& m);           // fork_gate.cpp

// Run once every class is bound: methods of an instance whose __init__ did
// not run, and a second __init__, raise TypeError.
void guardInitialisation(py::module_& m);    // init_guards.cpp

}  // namespace kovra::python
