#pragma once

// Every value that crosses between Python objects and the core's dynamic values
// goes through these functions. They run with the interpreter lock held and copy.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include <kovra/core/types.h>

namespace kovra {

namespace py = pybind11;

std::any pyToAny(py::handle object);
py::object anyToPy(const std::any& value);
AnyMap boxDataFromObject(py::handle object);
// The same entries for the core to read without the interpreter lock: a Box's
// own, uncopied (later writes to the Box leave them unchanged), or those that
// boxDataFromObject converts. Dropped with the interpreter lock held.
std::shared_ptr<const AnyMap> sharedBoxDataFromObject(py::handle object);
std::optional<std::string> optionalStringFromPy(py::handle object);
InputValue pyToInputValue(py::handle object);
py::dict mapToDict(const AnyMap& map);
std::optional<std::any> findNestedValue(const AnyMap& map, const std::string& key);
std::vector<std::string> splitOnDot(const std::string& key);

// Endpoint and schema filters: None gives no list, a str a list of itself, any
// other object is read as a sequence of texts.
std::optional<std::vector<std::string>> optionalStringListFromPy(py::handle object);
// A map as a new plain dict (nested maps as dicts too).
py::dict anyMapToPyDict(const AnyMap& map);

// The string load: str (UTF-8, surrogateescape as for file names), bytes or
// bytearray; anything else is the cast error.
std::string loadString(py::handle object);

}  // namespace kovra
