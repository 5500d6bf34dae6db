/*
 * Adapts a Python object with parse and format methods to the core's IFunctor. Each call marks the
 * thread as in Python for the fork gate and takes a PythonCallLock. It then converts the inputs,
 * outputs and context into new Python objects held by CallReference, looks up the method by name,
 * calls it through callPython and casts the result back to the record. pythonFunctorFactory shares
 * one adapter across every factory call, and registerFunctorInterrupts turns a FunctorInterrupt
 * leaving the core back into its Python exception.
 */
#include "python_functor.h"

#include "fork_gate.h"
#include "python_calls.h"

#include <exception>
#include <initializer_list>
#include <utility>
#include <variant>

#include <pybind11/stl.h>

#include <kovra/core/records.h>

#include "fs_text.h"

namespace kovra::python {

namespace {

// The method `name` of `functor`, fetched now, called with `arguments`.
// Nothing here owns a Python object by a destructor that takes no account of
// the lock while the Python code runs.
py::object callMethod(PyObject* functor, const char* name, std::initializer_list<PyObject*> arguments) {
    // The method is looked up on every call, so whatever method the object has at that moment is
    // the one run; a failed lookup raises its pending error through throwPythonError.
    const CallReference method(PyObject_GetAttrString(functor, name));
    if (method.get() == nullptr) throwPythonError();
    return callPython(method.get(), arguments);
}

}  // namespace

PythonFunctorAdapter::PythonFunctorAdapter(py::object functor) : functor_(std::move(functor)) {}

PythonFunctorAdapter::~PythonFunctorAdapter() {
    // While the interpreter finalises and this thread does not hold the lock, release() gives up
    // ownership without touching the reference count.
    if (!interpreterUsable()) {
        // Too late to touch Python: the reference is abandoned.
        functor_.release();
        return;
    }
    const ForkGate::InPython in_python;
    py::gil_scoped_acquire gil;
    // Dropping the last reference may run the object's __del__.
    functor_ = py::object();
}

ParseResult PythonFunctorAdapter::parse(const std::vector<InputValue>& inputs,
                                        const std::vector<FunctorOutput>& outputs,
                                        const FunctorContext& context) {
    const ForkGate::InPython in_python;
    // The lock is taken before the conversions, which create Python objects; locals are destroyed
    // in reverse order, so the three CallReferences drop their objects before the lock is given
    // back.
    const PythonCallLock lock;
    const CallReference py_inputs(inputsToPyList(inputs));
    const CallReference py_outputs(outputsToPyList(outputs));
    const CallReference py_context(contextToPy(context));
    return recordFromPython<ParseResult>(
        callMethod(functor_.ptr(), "parse", {py_inputs.get(), py_outputs.get(), py_context.get()}));
}

FormatResult PythonFunctorAdapter::format(const std::vector<InputValue>& inputs,
                                          const FunctorContext& context) {
    const ForkGate::InPython in_python;
    const PythonCallLock lock;
    const CallReference py_inputs(inputsToPyList(inputs));
    const CallReference py_context(contextToPy(context));
    return recordFromPython<FormatResult>(
        callMethod(functor_.ptr(), "format", {py_inputs.get(), py_context.get()}));
}

FunctorFactory pythonFunctorFactory(py::object functor) {
    std::shared_ptr<IFunctor> adapter = std::make_shared<PythonFunctorAdapter>(std::move(functor));
    return [adapter = std::move(adapter)]() { return adapter; };
}

void registerFunctorInterrupts() {
    py::register_local_exception_translator([](std::exception_ptr raised) {
        try {
            // A null pointer rethrows nothing; any exception other than FunctorInterrupt leaves
            // this translator, so the binding library goes on to its other translators.
            if (raised) std::rethrow_exception(raised);
        } catch (FunctorInterrupt& interrupt) {
            interrupt.restore();
        }
    });
}

py::list inputsToPyList(const std::vector<InputValue>& inputs) {
    py::list list(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const InputValue& input = inputs[i];
        py::object item;
        // Index 0 becomes text, 1 int, 2 float and 3 bool; a variant left valueless by an
        // exception has none of these indexes and reaches default.
        switch (input.index()) {
            case 0: item = fsText(std::get<0>(input)); break;
            case 1: item = py::int_(std::get<1>(input)); break;
            case 2: item = py::float_(std::get<2>(input)); break;
            case 3: item = py::bool_(std::get<3>(input)); break;
            default: throw std::bad_variant_access();
        }
        // PyList_SET_ITEM fills a slot of the list made with this length without adding a
        // reference, so release() hands the item's own reference to the list.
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
