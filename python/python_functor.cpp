#include "python_functor.h"

#include <utility>
#include <variant>

#include <pybind11/stl.h>

#include <kovra/core/records.h>

#include "fs_text.h"

namespace kovra::python {

namespace {

// Whether Python may still be entered from this thread: a thread other than
// the one finalising the interpreter must not try to take the lock then.
bool interpreterUsable() {
    if (!Py_IsInitialized()) return false;
    if (PyGILState_Check()) return true;
#if PY_VERSION_HEX >= 0x030D0000
    return !Py_IsFinalizing();
#else
    return !_Py_IsFinalizing();
#endif
}

}  // namespace

PythonFunctorAdapter::PythonFunctorAdapter(py::object functor) : functor_(std::move(functor)) {}

PythonFunctorAdapter::~PythonFunctorAdapter() {
    if (!interpreterUsable()) {
        // Too late to touch Python: the reference is abandoned.
        functor_.release();
        return;
    }
    py::gil_scoped_acquire gil;
    // Dropping the last reference may run the object's __del__.
    functor_ = py::object();
}

ParseResult PythonFunctorAdapter::parse(const std::vector<InputValue>& inputs,
                                        const std::vector<FunctorOutput>& outputs,
                                        const FunctorContext& context) {
    py::gil_scoped_acquire gil;
    py::list py_inputs = inputsToPyList(inputs);
    py::list py_outputs = outputsToPyList(outputs);
    py::object py_context = contextToPy(context);
    py::object method = functor_.attr("parse");
    return recordFromPython<ParseResult>(method(py_inputs, py_outputs, py_context));
}

FormatResult PythonFunctorAdapter::format(const std::vector<InputValue>& inputs,
                                          const FunctorContext& context) {
    py::gil_scoped_acquire gil;
    py::list py_inputs = inputsToPyList(inputs);
    py::object py_context = contextToPy(context);
    py::object method = functor_.attr("format");
    return recordFromPython<FormatResult>(method(py_inputs, py_context));
}

FunctorFactory pythonFunctorFactory(py::object functor) {
    std::shared_ptr<IFunctor> adapter = std::make_shared<PythonFunctorAdapter>(std::move(functor));
    return [adapter = std::move(adapter)]() { return adapter; };
}

py::list inputsToPyList(const std::vector<InputValue>& inputs) {
    py::list list(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const InputValue& input = inputs[i];
        py::object item;
        switch (input.index()) {
            case 0: item = fsText(std::get<0>(input)); break;
            case 1: item = py::int_(std::get<1>(input)); break;
            case 2: item = py::float_(std::get<2>(input)); break;
            case 3: item = py::bool_(std::get<3>(input)); break;
            default: throw std::bad_variant_access();
        }
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    return list;
}

py::list outputsToPyList(const std::vector<FunctorOutput>& outputs) {
    py::list list(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        py::object item = py::cast(FunctorOutput(outputs[i]));
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    return list;
}

py::object contextToPy(const FunctorContext& context) { return py::cast(FunctorContext(context)); }

}  // namespace kovra::python
