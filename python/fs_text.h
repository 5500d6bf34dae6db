#pragma once

// Texts that may name files (paths, contexts and their values, results,
// segment texts, functor inputs and outputs) cross to and from Python as
// Python itself converts file names, with os.fsdecode and os.fsencode: UTF-8
// with surrogateescape, whatever the locale. A name that is not UTF-8 then
// reaches Python as the str os.listdir() gives for it, and that str comes back
// as the same bytes. Valid UTF-8 converts exactly as strict UTF-8 does.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <pybind11/pybind11.h>

#include <kovra/core/types.h>

namespace kovra {

namespace py = pybind11;

py::str fsText(const char* data, std::size_t size);
inline py::str fsText(const std::string& text) { return fsText(text.data(), text.size()); }

// A str (encoded as above), bytes or bytearray (byte for byte) into `out`;
// false, with no Python error pending, for any other object and for a str
// that holds a surrogate that does not stand for a byte.
bool loadFsText(py::handle object, std::string& out);

py::list fsTextList(const std::vector<std::string>& texts);
// A sequence (not itself a text) of texts loaded as above; any other object
// as the binding library's list caster takes or refuses it.
std::vector<std::string> fsTextListFromPy(py::handle object);

// An argument or attribute value taken and given as a file-system text.
struct FsText {
    std::string text;
};

// A functor input as the binding library's variant caster reads one, its text
// taken as above.
using FsInputValue = std::variant<FsText, int, double, bool>;
std::vector<InputValue> inputValues(std::vector<FsInputValue>&& given);

}  // namespace kovra

namespace pybind11::detail {

template <>
struct type_caster<kovra::FsText> {
    PYBIND11_TYPE_CASTER(kovra::FsText, const_name("str"));

    bool load(handle source, bool /*convert*/) { return kovra::loadFsText(source, value.text); }

    static handle cast(const kovra::FsText& source, return_value_policy /*policy*/, handle /*parent*/) {
        return kovra::fsText(source.text).release();
    }
};

}  // namespace pybind11::detail
