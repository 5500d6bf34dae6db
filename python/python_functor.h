#pragma once

// Functors written in Python: an adapter that the registry hands out as an
// ordinary functor and that forwards both operations to the object's Python
// methods, taking the interpreter lock itself.

#include <memory>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include <kovra/core/interfaces.h>
#include <kovra/core/types.h>

namespace kovra::python {

namespace py = pybind11;

class PythonFunctorAdapter final : public IFunctor {
public:
    // Takes a reference to `functor`; the caller holds the interpreter lock.
    explicit PythonFunctorAdapter(py::object functor);
    ~PythonFunctorAdapter() override;
    PythonFunctorAdapter(const PythonFunctorAdapter&) = delete;
    PythonFunctorAdapter& operator=(const PythonFunctorAdapter&) = delete;

    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override;

private:
    py::object functor_;
};

// A BaseException that is not an Exception (KeyboardInterrupt, SystemExit,
// GeneratorExit) raised by a Python functor. It is no failure of the functor
// but the end of the call that ran it, as it would be in Python, so it is no
// std::exception: the evaluator, which turns those into failed results, lets
// it through and it leaves the core. Translated back into the Python
// exception by registerFunctorInterrupts.
class FunctorInterrupt {
public:
    explicit FunctorInterrupt(py::error_already_set error) : error_(std::move(error)) {}
    // Sets the Python exception again. Needs the lock.
    void restore() { error_.restore(); }

private:
    py::error_already_set error_;  // takes the lock itself when dropped
};

// Makes a FunctorInterrupt that reaches the binding library raise its Python
// exception in the caller. Called once, at module initialisation.
void registerFunctorInterrupts();

// The factory a registry stores for a Python functor: every call returns the
// same adapter, which holds `functor`. The caller holds the interpreter lock.
FunctorFactory pythonFunctorFactory(py::object functor);

// The inputs as a new list of str, int, float and bool. Needs the lock.
py::list inputsToPyList(const std::vector<InputValue>& inputs);
// Copies of the outputs as a new list of new FunctorOutput objects. Needs the lock.
py::list outputsToPyList(const std::vector<FunctorOutput>& outputs);

// A new FunctorContext object holding a copy. Needs the lock. (A cast of the
// reference alone would hand back the caller's own object when the context
// came from Python.)
py::object contextToPy(const FunctorContext& context);

// A record returned by Python code: moved out when nothing else refers to the
// object, copied otherwise. None raises the reference-cast error, any other
// type the cast error.
template <class Record>
Record recordFromPython(py::object&& result) {
    return py::cast<Record>(std::move(result));
}

}  // namespace kovra::python
