#include <pybind11/pybind11.h>

#include "bindings.h"

namespace py = pybind11;
using namespace kovra::python;

// Placeholder entry point; the real one checks the interpreter version and
// installs the JSON encoder hook.
PYBIND11_MODULE(kovra, m) {
    bindEnums(m);
    bindFunctorParams(m);
    bindRecordTypes(m);
    auto interfaces = m.def_submodule("interfaces", "Abstract interfaces");
    bindInterfaces(interfaces);
    auto resolvers = m.def_submodule("resolvers", "Resolver implementations");
    bindResolvers(resolvers);
    auto segmenters = m.def_submodule("segmenters", "Segmenter implementations");
    bindSegmenters(segmenters);
    auto functors = m.def_submodule("functors", "Functor implementations");
    bindFunctors(functors);
    auto core = m.def_submodule("core", "Core components: Registry, ExpressionParser, etc.");
    bindCore(core);
}
