#include "conversions.h"

#include <map>
#include <utility>

#include <pybind11/stl.h>

#include <kovra/core/records.h>

#include "box.h"
#include "call_shortcut.h"
#include "fs_text.h"
#include "stack_room.h"

namespace kovra {

namespace {

// Nested containers are converted by recursion, so the depth is bounded: a
// value nested too deep, or a container that holds itself, raises
// RecursionError instead of running off the C++ stack. The stack left on this
// thread bounds it first (a thread may have been given a small one), then the
// interpreter's own limit; the fixed cap holds when a program raises that limit.
constexpr int kMaxConversionDepth = 3000;

class DepthGuard {
public:
    explicit DepthGuard(const char* where) {
        if (depth_ >= kMaxConversionDepth || !stackRoomLeft()) {
            PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
            throw py::error_already_set();
        }
        if (Py_EnterRecursiveCall(where) != 0) {
            throw py::error_already_set();
        }
        ++depth_;
    }
    ~DepthGuard() {
        --depth_;
        Py_LeaveRecursiveCall();
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    static thread_local int depth_;
};

thread_local int DepthGuard::depth_ = 0;

constexpr const char* kFromPython = " while converting a Python object";
constexpr const char* kToPython = " while converting a value to Python";

// 32-bit signed, refused with the binding library's cast error otherwise.
int loadInt(py::handle object) { return py::cast<int>(object); }

// Values first, then keys, as the dictionary iterates; an equal key later
// replaces the earlier entry.
void fillFromDict(AnyMap& out, py::handle dict) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict.ptr(), &pos, &key, &value)) {
        // Hold both: converting may run code that changes the dictionary.
        py::object held_key = py::reinterpret_borrow<py::object>(key);
        py::object held_value = py::reinterpret_borrow<py::object>(value);
        std::any converted = pyToAny(held_value);
        out.insert_or_assign(loadString(held_key), std::move(converted));
    }
}

py::object anyToPyGuarded(const std::any& value);

py::dict mapToDictGuarded(const AnyMap& map) {
    DepthGuard guard(kToPython);
    py::dict result;
    for (const auto& [key, value] : map) {
        py::str py_key = fsText(key);
        if (const auto* nested = std::any_cast<AnyMap>(&value)) {
            result[py_key] = mapToDictGuarded(*nested);
        } else {
            result[py_key] = anyToPyGuarded(value);
        }
    }
    return result;
}

py::object anyToPyGuarded(const std::any& value) {
    if (!value.has_value()) {
        return py::none();
    }
    if (const auto* b = std::any_cast<bool>(&value)) {
        return py::bool_(*b);
    }
    if (const auto* i = std::any_cast<int>(&value)) {
        return py::int_(*i);
    }
    if (const auto* s = std::any_cast<std::string>(&value)) {
        return fsText(*s);
    }
    if (const auto* d = std::any_cast<double>(&value)) {
        return py::float_(*d);
    }
    if (const auto* p = std::any_cast<PlaceholderValue>(&value)) {
        return py::cast(PlaceholderValue(*p));
    }
    if (const auto* m = std::any_cast<AnyMap>(&value)) {
        // A Box copy of a map holds no Python objects; copying needs no guard.
        return py::cast(Box(*m));
    }
    if (const auto* texts = std::any_cast<std::vector<std::string>>(&value)) {
        return fsTextList(*texts);
    }
    if (const auto* table = std::any_cast<std::map<std::string, std::string>>(&value)) {
        py::dict result;
        for (const auto& [k, v] : *table) {
            result[fsText(k)] = fsText(v);
        }
        return std::move(result);
    }
    if (const auto* items = std::any_cast<std::vector<std::any>>(&value)) {
        DepthGuard guard(kToPython);
        py::list result(items->size());
        for (size_t i = 0; i < items->size(); ++i) {
            result[i] = anyToPyGuarded((*items)[i]);
        }
        return std::move(result);
    }
    if (const auto* graph = std::any_cast<KovraExpressionGraph>(&value)) {
        return py::cast(KovraExpressionGraph(*graph));
    }
    return py::none();
}

}  // namespace

std::string loadString(py::handle object) {
    std::string text;
    if (loadFsText(object, text)) return text;
    // Refused with the binding library's own cast error.
    return py::cast<std::string>(object);
}

std::any pyToAny(py::handle object) {
    PyObject* o = object.ptr();
    if (o == Py_None) {
        return {};
    }
    if (PyBool_Check(o)) {
        return o == Py_True;
    }
    if (PyLong_Check(o)) {
        return loadInt(object);
    }
    if (PyUnicode_Check(o)) {
        return loadString(object);
    }
    if (PyFloat_Check(o)) {
        return PyFloat_AsDouble(o);
    }
    if (py::isinstance<PlaceholderValue>(object)) {
        return PlaceholderValue(object.cast<const PlaceholderValue&>());
    }
    if (py::isinstance<Box>(object)) {
        return object.cast<const Box&>().data();
    }
    if (PyDict_Check(o)) {
        DepthGuard guard(kFromPython);
        AnyMap map;
        fillFromDict(map, object);
        return map;
    }
    if (PyList_Check(o)) {
        DepthGuard guard(kFromPython);
        // Hold the list: converting an element may run code that shrinks it.
        py::list list = py::reinterpret_borrow<py::list>(object);
        std::vector<std::any> items;
        items.reserve(static_cast<size_t>(PyList_GET_SIZE(o)));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(o); ++i) {
            py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(o, i));
            items.push_back(pyToAny(item));
        }
        return items;
    }
    // The pre-parsed graph a loaded rule holds, as reading the rule gives it:
    // taken back as a copy, so that a rule read and assigned again is the same.
    if (py::isinstance<KovraExpressionGraph>(object)) {
        return KovraExpressionGraph(object.cast<const KovraExpressionGraph&>());
    }
    return loadString(object);
}

py::object anyToPy(const std::any& value) { return anyToPyGuarded(value); }

AnyMap boxDataFromObject(py::handle object) {
    if (py::isinstance<Box>(object)) {
        return object.cast<const Box&>().data();
    }
    py::object dict;
    if (PyDict_Check(object.ptr())) {
        dict = py::reinterpret_borrow<py::object>(object);
    } else {
        // Whatever dict() accepts; its error reaches the caller unchanged.
        dict = py::reinterpret_steal<py::object>(
            PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), object.ptr()));
        if (!dict) {
            throw py::error_already_set();
        }
    }
    DepthGuard guard(kFromPython);
    AnyMap map;
    fillFromDict(map, dict);
    return map;
}

std::shared_ptr<const AnyMap> sharedBoxDataFromObject(py::handle object) {
    // A plain Box, the usual argument, without the binding library's type lookups.
    static PyTypeObject* const box_type = reinterpret_cast<PyTypeObject*>(py::type::of<Box>().ptr());
    static const py::detail::type_info* const box_info = py::detail::get_type_info(typeid(Box));
    if (const Box* box = python::shortcutSelf<Box>(object.ptr(), box_type, box_info)) {
        return box->share();
    }
    if (py::isinstance<Box>(object)) {
        return object.cast<const Box&>().share();
    }
    return std::make_shared<AnyMap>(boxDataFromObject(object));
}

std::optional<std::string> optionalStringFromPy(py::handle object) {
    if (object.is_none()) {
        return std::nullopt;
    }
    return loadString(object);
}

InputValue pyToInputValue(py::handle object) {
    PyObject* o = object.ptr();
    if (PyBool_Check(o)) {
        return InputValue(std::in_place_index<3>, o == Py_True);
    }
    if (PyLong_Check(o)) {
        return InputValue(std::in_place_index<1>, loadInt(object));
    }
    if (PyFloat_Check(o)) {
        return InputValue(std::in_place_index<2>, PyFloat_AsDouble(o));
    }
    return InputValue(std::in_place_index<0>, loadString(object));
}

py::dict mapToDict(const AnyMap& map) { return mapToDictGuarded(map); }

std::vector<std::string> splitOnDot(const std::string& key) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < key.size()) {
        size_t dot = key.find('.', start);
        if (dot == std::string::npos) {
            pieces.push_back(key.substr(start));
            break;
        }
        pieces.push_back(key.substr(start, dot - start));
        start = dot + 1;
    }
    return pieces;
}

std::optional<std::any> findNestedValue(const AnyMap& map, const std::string& key) {
    const std::vector<std::string> pieces = splitOnDot(key);
    if (pieces.empty()) {
        return std::nullopt;
    }
    const AnyMap* current = &map;
    for (size_t i = 0;; ++i) {
        auto it = current->find(pieces[i]);
        if (it == current->end()) {
            return std::nullopt;
        }
        if (i + 1 == pieces.size()) {
            return it->second;
        }
        current = std::any_cast<AnyMap>(&it->second);
        if (current == nullptr) {
            return std::nullopt;
        }
    }
}

std::optional<std::vector<std::string>> optionalStringListFromPy(py::handle object) {
    if (object.is_none()) {
        return std::nullopt;
    }
    if (PyUnicode_Check(object.ptr())) {
        return std::vector<std::string>{loadString(object)};
    }
    // A sequence only (sets, generators and mappings are refused), every item a text.
    std::vector<std::string> texts;
    bool loaded = PySequence_Check(object.ptr()) && !PyBytes_Check(object.ptr());
    if (loaded) {
        const py::sequence sequence = py::reinterpret_borrow<py::sequence>(object);
        texts.reserve(sequence.size());
        for (const py::handle item : sequence) {
            py::detail::make_caster<std::string> caster;
            if (!caster.load(item, true)) {
                loaded = false;
                break;
            }
            texts.push_back(py::detail::cast_op<std::string&&>(std::move(caster)));
        }
    }
    if (!loaded) {
        throw py::cast_error("Unable to cast Python instance of type " +
                             py::str(py::type::handle_of(object)).cast<std::string>() +
                             " to C++ type '" + py::type_id<std::vector<std::string>>() + "'");
    }
    return texts;
}

py::dict anyMapToPyDict(const AnyMap& map) {
    py::dict result;
    for (const auto& [key, value] : map) {
        result[fsText(key)] = anyToPyGuarded(value);
    }
    return result;
}

}  // namespace kovra
