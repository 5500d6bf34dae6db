/*
 * Exposes the core's built-in functors to Python, each as a class with a no-argument constructor,
 * held by std::shared_ptr and declared with IFunctor as its Python base. IFunctor must already be
 * registered, as bindInterfaces does with the same holder type, before this runs.
 */
#include <memory>

#include <kovra/functors/case_conversion.h>
#include <kovra/functors/case_split.h>
#include <kovra/functors/glob_functor.h>
#include <kovra/functors/glob_tag_functor.h>
#include <kovra/functors/lexicon_functor.h>

#include "bindings.h"

namespace kovra::python {

namespace {

// One built-in functor class: its Python base is IFunctor, whatever lies
// between the two in the core.
template <class Functor>
void bindBuiltinFunctor(py::module_& m, const char* name) {
    // Naming IFunctor directly lets a built-in functor be passed wherever Python code expects an
    // IFunctor.
    py::class_<Functor, IFunctor, std::shared_ptr<Functor>>(m, name).def(py::init<>());
}

}  // namespace

void bindFunctors(py::module_& m) {
    using namespace functors;
    bindBuiltinFunctor<ConvertLowerCaseFunctor>(m, "ConvertLowerCaseFunctor");
    bindBuiltinFunctor<ConvertUpperCaseFunctor>(m, "ConvertUpperCaseFunctor");
    bindBuiltinFunctor<ConvertTitleCaseFunctor>(m, "ConvertTitleCaseFunctor");
    bindBuiltinFunctor<SplitCamelCaseFunctor>(m, "SplitCamelCaseFunctor");
    bindBuiltinFunctor<SplitSnakeCaseFunctor>(m, "SplitSnakeCaseFunctor");
    bindBuiltinFunctor<GlobFunctor>(m, "GlobFunctor");
    bindBuiltinFunctor<GlobTagFunctor>(m, "GlobTagFunctor");
    bindBuiltinFunctor<LexiconFunctor>(m, "LexiconFunctor");
}

}  // namespace kovra::python
