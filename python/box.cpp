#include "box.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "conversions.h"
#include "fs_text.h"

namespace kovra {

AnyMap& Box::mutableData() {
    if (!data_ || data_.use_count() != 1) {
        data_ = std::make_shared<AnyMap>(data());
    }
    // Made above or by the constructor as a non-const map, and seen by no one else.
    return const_cast<AnyMap&>(*data_);
}

std::shared_ptr<const AnyMap> Box::share() const {
    if (!data_) {
        return std::shared_ptr<const AnyMap>(std::shared_ptr<const AnyMap>(), &empty());
    }
    return data_;
}

const AnyMap& Box::empty() {
    // Never destroyed: a call that lets go of the interpreter lock may read it
    // while the program exits.
    static const AnyMap& none = *new AnyMap;
    return none;
}

}  // namespace kovra

namespace kovra::python {

namespace {

// Walks a copy of the keys taken when iteration starts, so changing the Box
// while an iterator is in use never touches entries that are gone.
class KeySnapshotIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FsText;
    using difference_type = std::ptrdiff_t;
    using pointer = const FsText*;
    using reference = const FsText&;

    KeySnapshotIterator(std::shared_ptr<const std::vector<FsText>> keys, std::size_t pos)
        : keys_(std::move(keys)), pos_(pos) {}

    reference operator*() const { return (*keys_)[pos_]; }
    KeySnapshotIterator& operator++() {
        ++pos_;
        return *this;
    }
    bool operator==(const KeySnapshotIterator& other) const { return pos_ == other.pos_; }
    bool operator!=(const KeySnapshotIterator& other) const { return pos_ != other.pos_; }

private:
    std::shared_ptr<const std::vector<FsText>> keys_;
    std::size_t pos_;
};

[[noreturn]] void raiseKeyError(const std::string& key) {
    py::str text = fsText(key);
    PyErr_SetObject(PyExc_KeyError, text.ptr());
    throw py::error_already_set();
}

Box boxFromDict(const py::dict& data) { return Box(boxDataFromObject(data)); }

// Names that begin and end with '_' are asked for by Python itself and by
// tools (copy, pickle, IPython's _repr_html_): missing, they are missing
// attributes, not empty entries, so that those tools see what a Box defines.
bool isSpecialName(const std::string& key) {
    return key.size() >= 2 && key.front() == '_' && key.back() == '_';
}

[[noreturn]] void raiseAttributeError(const std::string& key) {
    py::str name = fsText(key);
    PyErr_Format(PyExc_AttributeError, "'Box' object has no attribute '%U'", name.ptr());
    throw py::error_already_set();
}

py::str boxRepr(const Box& box) {
    py::dict plain = mapToDict(box.data());
    PyObject* text = PyUnicode_FromFormat("Box(%R)", plain.ptr());
    if (text == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(text);
}

// pprint lays out long values by the __repr__ of their type, which it looks
// up in a table: a Box is laid out as its dict, inside "Box(" and ")".
void printBox(const py::object& printer, const py::object& box, const py::object& stream, int indent,
              int allowance, const py::object& context, int level) {
    const py::object write = stream.attr("write");
    write("Box(");
    printer.attr("_pprint_dict")(box.attr("to_dict")(), stream, indent + 4, allowance + 1, context, level);
    write(")");
}

// pprint asks for the repr of a value before it looks up a layout, so the
// layout is entered the first time a Box's repr is taken while pprint is
// loaded: importing kovra does not import pprint.
PyObject* g_repr_method = nullptr;  // Box.__repr__, held for the life of the process

void enterPrettyPrinterLayout() {
    static bool entered = false;
    if (entered) {
        return;
    }
    static PyObject* const name = PyUnicode_InternFromString("pprint");
    py::object pprint = py::reinterpret_steal<py::object>(PyImport_GetModule(name));
    if (!pprint) {
        if (PyErr_Occurred()) {
            throw py::error_already_set();
        }
        return;
    }
    entered = true;
    py::object table = py::getattr(pprint.attr("PrettyPrinter"), "_dispatch", py::none());
    if (PyDict_Check(table.ptr())) {
        table[py::handle(g_repr_method)] = py::cpp_function(&printBox);
    }
}

PyObject* reprMethod(PyObject* self, PyObject* /*unused*/) {
    try {
        py::str text = boxRepr(py::cast<const Box&>(py::handle(self)));
        enterPrettyPrinterLayout();
        return text.release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (...) {
        py::detail::try_translate_exceptions();
    }
    return nullptr;
}

PyMethodDef reprDefinition = {"__repr__", &reprMethod, METH_NOARGS, nullptr};

// __repr__ as a method descriptor, as dict's is: the binding library's own
// methods read from the class as objects that cannot be hashed, which is what
// pprint does with them.
void defineRepr(py::class_<Box>& cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    py::object method = py::reinterpret_steal<py::object>(PyDescr_NewMethod(type, &reprDefinition));
    if (!method) {
        throw py::error_already_set();
    }
    cls.attr("__repr__") = method;
    g_repr_method = method.release().ptr();
}

void setEntry(Box& box, const FsText& key, const py::object& value) {
    // Converted first, so a refused value leaves the Box as it was.
    std::any converted = pyToAny(value);
    box.mutableData().insert_or_assign(key.text, std::move(converted));
}

}  // namespace

void bindBox(py::module_& m) {
    py::class_<Box> cls(m, "Box", "Dictionary-like wrapper for nested resolver context data.");

    // Made once and only read: the default of the dict form.
    py::dict empty_default;

    cls.def(py::init<>())
        .def(py::init([](const Box& data) { return Box(data); }), py::arg("data"))
        .def(py::init(&boxFromDict), py::arg("data") = empty_default)
        .def(py::init([](const py::kwargs& kwargs) { return boxFromDict(kwargs); }))
        .def("__getattr__",
             [](const Box& self, const FsText& key) -> py::object {
                 auto it = self.data().find(key.text);
                 if (it == self.data().end()) {
                     if (isSpecialName(key.text)) {
                         raiseAttributeError(key.text);
                     }
                     return py::cast(Box());
                 }
                 return anyToPy(it->second);
             })
        .def("__getitem__",
             [](const Box& self, const FsText& key) -> py::object {
                 auto it = self.data().find(key.text);
                 if (it == self.data().end()) {
                     raiseKeyError(key.text);
                 }
                 return anyToPy(it->second);
             })
        .def("__setattr__", &setEntry)
        .def("__setitem__", &setEntry)
        .def("__delitem__",
             [](Box& self, const FsText& key) {
                 if (self.data().count(key.text) == 0) {
                     raiseKeyError(key.text);
                 }
                 self.mutableData().erase(key.text);
             })
        .def("__contains__",
             [](const Box& self, const FsText& key) {
                 return findNestedValue(self.data(), key.text).has_value();
             })
        .def("__len__", [](const Box& self) { return self.data().size(); })
        .def("__bool__", [](const Box& self) { return !self.data().empty(); })
        .def(
            "__iter__",
            [](const Box& self) {
                auto keys = std::make_shared<std::vector<FsText>>();
                keys->reserve(self.data().size());
                for (const auto& entry : self.data()) {
                    keys->push_back(FsText{entry.first});
                }
                KeySnapshotIterator begin(keys, 0);
                KeySnapshotIterator end(keys, keys->size());
                return py::make_iterator<py::return_value_policy::copy>(begin, end);
            },
            py::keep_alive<0, 1>())
        .def(
            "get",
            [](const Box& self, const FsText& key, py::object default_value) -> py::object {
                auto it = self.data().find(key.text);
                if (it == self.data().end()) {
                    return default_value;
                }
                return anyToPy(it->second);
            },
            py::arg("key"), py::arg("default") = py::none(),
            "Return a value by key with an optional default.")
        .def("keys",
             [](const Box& self) {
                 py::list result;
                 for (const auto& entry : self.data()) {
                     result.append(fsText(entry.first));
                 }
                 return result;
             })
        .def("values",
             [](const Box& self) {
                 py::list result;
                 for (const auto& entry : self.data()) {
                     result.append(anyToPy(entry.second));
                 }
                 return result;
             })
        .def("items",
             [](const Box& self) {
                 py::list result;
                 for (const auto& entry : self.data()) {
                     result.append(py::make_tuple(fsText(entry.first), anyToPy(entry.second)));
                 }
                 return result;
             })
        .def(
            "to_dict", [](const Box& self) { return mapToDict(self.data()); },
            "Convert the box to a plain Python dictionary.")
        .def("__str__", [](const Box& self) { return py::str(mapToDict(self.data())); })
        .def("__eq__", [](const Box& self, const py::object& other) {
            if (py::isinstance<Box>(other)) {
                return mapToDict(self.data()).equal(mapToDict(other.cast<const Box&>().data()));
            }
            if (PyDict_Check(other.ptr())) {
                return mapToDict(self.data()).equal(other);
            }
            return false;
        })
        // A Box holds values, not Python objects: a copy is a deep copy, and
        // copies share their entries until one of them is written.
        .def("__copy__", [](const py::object& self) { return py::type::of(self)(self); })
        .def("__deepcopy__",
             [](const py::object& self, const py::object& /*memo*/) { return py::type::of(self)(self); })
        // Pickled as its dict, loaded back through the dict form of the constructor.
        .def("__reduce__", [](const py::object& self) {
            return py::make_tuple(py::type::of(self), py::make_tuple(self.attr("to_dict")()));
        });
    defineRepr(cls);
}

}  // namespace kovra::python
