/*
 * Converts texts between C++ byte strings and Python objects the way Python converts file names.
 * fsText decodes with UTF-8 and surrogateescape, and loadFsText turns a str, bytes or bytearray
 * back into bytes. The list and input helpers apply these two to whole sequences. fsTextListFromPy
 * tries this conversion first and passes anything it cannot load to the binding library's list
 * cast, so refusals keep that library's own errors.
 */
#include "fs_text.h"

#include <pybind11/stl.h>

namespace kovra {

py::str fsText(const char* data, std::size_t size) {
    PyObject* text = PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "surrogateescape");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

bool loadFsText(py::handle object, std::string& out) {
    PyObject* o = object.ptr();
    if (PyUnicode_Check(o)) {
        Py_ssize_t size = 0;
        // Any str without lone surrogates, and the UTF-8 form is kept in it.
        if (const char* data = PyUnicode_AsUTF8AndSize(o, &size)) {
            out.assign(data, static_cast<std::size_t>(size));
            return true;
        }
        PyErr_Clear();
        // Reached only for a str with lone surrogates. surrogateescape maps U+DC80 to U+DCFF back
        // to the bytes 0x80 to 0xFF, so this fails only on other surrogates, and that error is
        // cleared so that no error is left pending.
        PyObject* bytes = PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape");
        if (bytes == nullptr) {
            PyErr_Clear();
            return false;
        }
        out.assign(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
        Py_DECREF(bytes);
        return true;
    }
    if (PyBytes_Check(o)) {
        out.assign(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
        return true;
    }
    if (PyByteArray_Check(o)) {
        out.assign(PyByteArray_AS_STRING(o), static_cast<std::size_t>(PyByteArray_GET_SIZE(o)));
        return true;
    }
    return false;
}

std::vector<InputValue> inputValues(std::vector<FsInputValue>&& given) {
    std::vector<InputValue> inputs;
    inputs.reserve(given.size());
    for (FsInputValue& value : given) {
        switch (value.index()) {
            // Alternatives are matched by index, so FsInputValue and InputValue must list text,
            // int, double and bool in the same order. Only the text is moved out of `given`.
            case 0: inputs.emplace_back(std::in_place_index<0>, std::move(std::get<0>(value).text)); break;
            case 1: inputs.emplace_back(std::in_place_index<1>, std::get<1>(value)); break;
            case 2: inputs.emplace_back(std::in_place_index<2>, std::get<2>(value)); break;
            default: inputs.emplace_back(std::in_place_index<3>, std::get<3>(value)); break;
        }
    }
    return inputs;
}

py::list fsTextList(const std::vector<std::string>& texts) {
    py::list list(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), fsText(texts[i]).release().ptr());
    return list;
}

std::vector<std::string> fsTextListFromPy(py::handle object) {
    using Texts = std::vector<std::string>;
    PyObject* o = object.ptr();
    if (PySequence_Check(o) && !PyUnicode_Check(o) && !PyBytes_Check(o) && !PyByteArray_Check(o)) {
        const py::sequence sequence = py::reinterpret_borrow<py::sequence>(object);
        Texts texts(sequence.size());
        bool loaded = true;
        // The first item that fails to load stops the loop, and the whole object then goes to the
        // cast below; a partial list is never returned.
        for (std::size_t i = 0; loaded && i < texts.size(); ++i) loaded = loadFsText(sequence[i], texts[i]);
        if (loaded) return texts;
    }
    // Whatever else the binding library takes, it takes as before, and refuses
    // the rest with its own error.
    return py::cast<Texts>(object);
}

}  // namespace kovra
