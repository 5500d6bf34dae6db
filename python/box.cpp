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
    static const AnyMap none;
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
        .def("__repr__",
             [](const Box& self) {
                 py::dict plain = mapToDict(self.data());
                 PyObject* text = PyUnicode_FromFormat("Box(%R)", plain.ptr());
                 if (text == nullptr) {
                     throw py::error_already_set();
                 }
                 return py::reinterpret_steal<py::str>(text);
             })
        .def("__str__", [](const Box& self) { return py::str(mapToDict(self.data())); })
        .def("__eq__", [](const Box& self, const py::object& other) {
            if (py::isinstance<Box>(other)) {
                return mapToDict(self.data()).equal(mapToDict(other.cast<const Box&>().data()));
            }
            if (PyDict_Check(other.ptr())) {
                return mapToDict(self.data()).equal(other);
            }
            return false;
        });
}

}  // namespace kovra::python
