#include <pybind11/stl.h>

#include <kovra/core/interfaces.h>

#include "bindings.h"
#include "fork_gate.h"
#include "conversions.h"
#include "fs_text.h"
#include "python_calls.h"
#include "python_functor.h"
#include "strict_casts.h"

namespace kovra::python {

namespace {

// A result of an override: None is refused with the cast error that any
// other wrong type gets.
template <class Record>
Record overrideResult(py::object&& result) {
    if (result.is_none())
        throw py::cast_error("Unable to cast Python instance of type <class 'NoneType'> to C++ type '" +
                             py::type_id<Record>() + "'");
    return recordFromPython<Record>(std::move(result));
}

// The binding library takes a reference-cast error out of a bound function
// as a mismatch of the arguments; callers of these methods get it as the
// runtime error it is.
template <class Call>
auto refusingNone(Call&& call) {
    try {
        return call();
    } catch (const py::reference_cast_error& error) {
        throw py::cast_error(error.what());
    }
}

// The Python override `name` of `self`, called with `arguments` under the
// caller's PythonCallLock. The override and the call's result are held
// only by references that an ending thread abandons (python_calls.h).
template <class Interface>
py::object callOverride(const Interface* self, const char* name, const char* qualified,
                        std::initializer_list<PyObject*> arguments) {
    const CallReference override(py::get_override(self, name));
    if (override.get() == nullptr)
        py::pybind11_fail(std::string("Tried to call pure virtual function \"") + qualified + "\"");
    return callPython(override.get(), arguments);
}

// The object behind an IFunctor made from Python: each operation calls the
// Python override of the same name, under the interpreter lock.
class PyIFunctor : public IFunctor {
public:
    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override {
        const ForkGate::InPython in_python;
        const PythonCallLock lock;
        const CallReference py_inputs(inputsToPyList(inputs));
        const CallReference py_outputs(outputsToPyList(outputs));
        const CallReference py_context(contextToPy(context));
        return overrideResult<ParseResult>(callOverride<IFunctor>(
            this, "parse", "IFunctor::parse", {py_inputs.get(), py_outputs.get(), py_context.get()}));
    }

    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override {
        const ForkGate::InPython in_python;
        const PythonCallLock lock;
        const CallReference py_inputs(inputsToPyList(inputs));
        const CallReference py_context(contextToPy(context));
        return overrideResult<FormatResult>(
            callOverride<IFunctor>(this, "format", "IFunctor::format", {py_inputs.get(), py_context.get()}));
    }
};

// The same for ISegmenter. The overrides carry the core's camelCase names,
// so a Python subclass that defines the snake_case names answers Python
// callers directly and is never asked through here.
class PyISegmenter : public ISegmenter {
public:
    std::string pathPattern() const override {
        const ForkGate::InPython in_python;
        const PythonCallLock lock;
        return py::cast<std::string>(callOverride<ISegmenter>(this, "pathPattern", "ISegmenter::pathPattern", {}));
    }

    std::vector<std::string> splitPath(const std::string& root_path, const std::string& path) const override {
        const ForkGate::InPython in_python;
        const PythonCallLock lock;
        const CallReference py_root(fsText(root_path));
        const CallReference py_path(fsText(path));
        return strictFsTextList(
            callOverride<ISegmenter>(this, "splitPath", "ISegmenter::splitPath", {py_root.get(), py_path.get()}));
    }

    std::string joinSegments(const std::string& root_path,
                             const std::vector<std::string>& segments) const override {
        const ForkGate::InPython in_python;
        const PythonCallLock lock;
        const CallReference py_root(fsText(root_path));
        const CallReference py_segments(fsTextList(segments));
        return loadString(callOverride<ISegmenter>(this, "joinSegments", "ISegmenter::joinSegments",
                                                   {py_root.get(), py_segments.get()}));
    }

    bool matchesRoot(const std::string& root_path, const std::string& path) const override {
        const ForkGate::InPython in_python;
        const PythonCallLock lock;
        const CallReference py_root(fsText(root_path));
        const CallReference py_path(fsText(path));
        return py::cast<bool>(callOverride<ISegmenter>(this, "matchesRoot", "ISegmenter::matchesRoot",
                                                       {py_root.get(), py_path.get()}));
    }
};

// A Python list of functor inputs: None stands for the empty text.
std::vector<InputValue> inputsFromList(const py::list& list) {
    std::vector<InputValue> inputs;
    inputs.reserve(list.size());
    for (py::handle item : list) inputs.push_back(item.is_none() ? InputValue() : pyToInputValue(item));
    return inputs;
}

}  // namespace

void bindInterfaces(py::module_& m) {
    py::class_<IFunctor, PyIFunctor, std::shared_ptr<IFunctor>>(m, "IFunctor")
        .def(py::init<>())
        .def(
            "parse",
            [](IFunctor& self, const py::list& inputs, const Strict<std::vector<FunctorOutput>>& outputs,
               const FunctorContext& context) {
                std::vector<InputValue> values = inputsFromList(inputs);
                return refusingNone([&] { return self.parse(values, outputs.value, context); });
            },
            py::arg("inputs"), py::arg("outputs"), py::arg("context"),
            "Execute parse operation: parse input and produce named outputs.")
        .def(
            "format",
            [](IFunctor& self, const py::list& inputs, const FunctorContext& context) {
                std::vector<InputValue> values = inputsFromList(inputs);
                return refusingNone([&] { return self.format(values, context); });
            },
            py::arg("inputs"), py::arg("context"),
            "Execute format operation: take inputs and produce a single string output.");

    py::class_<ISegmenter, PyISegmenter, std::shared_ptr<ISegmenter>>(m, "ISegmenter")
        .def(py::init<>())
        .def("path_pattern", &ISegmenter::pathPattern,
             "Get the regex pattern for matching paths handled by this segmenter.")
        .def(
            "split_path",
            [](const ISegmenter& self, const FsText& root_path, const FsText& path) {
                return fsTextList(self.splitPath(root_path.text, path.text));
            },
            py::arg("root_path"), py::arg("path"), "Split a path into segments relative to a root path.")
        .def(
            "join_segments",
            [](const ISegmenter& self, const FsText& root_path, const Strict<std::vector<FsText>>& segments) {
                std::vector<std::string> texts;
                texts.reserve(segments.value.size());
                for (const FsText& segment : segments.value) texts.push_back(segment.text);
                return FsText{self.joinSegments(root_path.text, texts)};
            },
            py::arg("root_path"), py::arg("segments"), "Join segments into a path relative to a root path.")
        .def(
            "matches_root",
            [](const ISegmenter& self, const FsText& root_path, const FsText& path) {
                return self.matchesRoot(root_path.text, path.text);
            },
            py::arg("root_path"), py::arg("path"), "Check if path matches a root filter pattern.");
}

}  // namespace kovra::python
