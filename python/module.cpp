#include <cctype>
#include <cstring>
#include <exception>
#include <string>

#include <pybind11/pybind11.h>

#include <spdlog/spdlog.h>

#include "bindings.h"

namespace py = pybind11;
using namespace kovra::python;

namespace {

#define KOVRA_STR2(x) #x
#define KOVRA_STR(x) KOVRA_STR2(x)
// The major.minor version this module was compiled for, as in "3.11".
constexpr const char* kCompiledPythonVersion =
    KOVRA_STR(PY_MAJOR_VERSION) "." KOVRA_STR(PY_MINOR_VERSION);
#undef KOVRA_STR
#undef KOVRA_STR2

// The interpreter's version string must begin with the compiled version, not
// followed by a further digit ("3.1" must not accept "3.11.2").
bool interpreterMatches(const char* version) {
    const size_t n = std::strlen(kCompiledPythonVersion);
    return std::strncmp(version, kCompiledPythonVersion, n) == 0 &&
           !std::isdigit(static_cast<unsigned char>(version[n]));
}

PyModuleDef kovraModuleDef = {
    PyModuleDef_HEAD_INIT,
    "kovra",  // m_name
    nullptr,  // m_doc: set after creation
    -1,       // m_size: no per-interpreter state
    nullptr,  // m_methods
    nullptr,  // m_slots
    nullptr,  // m_traverse
    nullptr,  // m_clear
    nullptr,  // m_free
};

const char* const kSubmodules[] = {"FunctorParams", "interfaces", "resolvers",
                                   "segmenters",    "functors",   "core"};

// Submodules are entered in sys.modules as they are made; a failed import
// takes them out again, so that no half-made submodule can be imported. The
// classes bound before the failure stay registered with the binding library
// for the life of the process, so a second import in the same process fails
// with "type ... is already registered": only a new process imports again.
void forgetSubmodules() {
    PyObject* modules = PyImport_GetModuleDict();
    for (const char* name : kSubmodules) {
        std::string full = std::string("kovra.") + name;
        if (PyDict_DelItemString(modules, full.c_str()) != 0) {
            PyErr_Clear();
        }
    }
}

// Lets the standard encoder write a Box through its to_dict; installed once
// per process, whatever happens to the module afterwards.
void installJsonHook(py::module_& m) {
    py::object encoder = py::module_::import("json").attr("JSONEncoder");
    if (py::hasattr(encoder, "_kovra_box_default")) {
        return;
    }
    py::object box = m.attr("Box");
    encoder.attr("_kovra_box_default") = encoder.attr("default");
    // Both classes are held for the life of the process.
    py::handle encoder_class = encoder.inc_ref();
    py::handle box_class = box.inc_ref();
    encoder.attr("default") = py::cpp_function(
        [encoder_class, box_class](py::object self, py::object obj) -> py::object {
            if (PyObject_IsInstance(obj.ptr(), box_class.ptr()) == 1) {
                return obj.attr("to_dict")();
            }
            if (PyErr_Occurred()) {
                throw py::error_already_set();
            }
            return encoder_class.attr("_kovra_box_default")(self, obj);
        },
        py::name("default"), py::is_method(encoder));
}

void setLogLevel(const std::string& level) {
    // The module's own registry: the core's loggers live in another one and
    // follow set_verbosity alone.
    if (level == "debug") {
        spdlog::set_level(spdlog::level::debug);
    } else if (level == "info") {
        spdlog::set_level(spdlog::level::info);
    } else if (level == "warn") {
        spdlog::set_level(spdlog::level::warn);
    } else if (level == "error") {
        spdlog::set_level(spdlog::level::err);
    } else if (level == "off") {
        spdlog::set_level(spdlog::level::off);
    }
}

void fillModule(py::module_& m) {
    m.doc() = "Schema-driven path and URI resolver bindings for the Kovra C++ core.";
    registerCoreErrorTexts();

    bindEnums(m);
    auto params = m.def_submodule("FunctorParams", "Functor output parameter constants");
    bindFunctorParams(params);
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

    m.attr("GenericResolver") = resolvers.attr("GenericResolver");
    m.attr("set_verbosity") = resolvers.attr("set_verbosity");

    installJsonHook(m);
    guardInitialisation(m);

    m.def("set_log_level", &setLogLevel, py::arg("level"),
          "Set the spdlog log level (debug/info/warn/error/off)");
    bindShortcutTallies(m);
    bindInternalHooks(m);
    bindForkGate(m);
}

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_kovra() {
    const char* version = Py_GetVersion();
    if (!interpreterMatches(version)) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, but the "
                     "interpreter version is incompatible: %s.",
                     kCompiledPythonVersion, version);
        return nullptr;
    }
    // The binding library's state, the registries and the functors that call
    // back into Python belong to one interpreter, the main one: elsewhere the
    // module would wait for an interpreter lock its own thread holds.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError,
                        "kovra cannot be imported in a sub-interpreter: import it in the main "
                        "interpreter");
        return nullptr;
    }
    try {
        py::detail::get_internals();
        auto m = py::module_::create_extension_module("kovra", nullptr, &kovraModuleDef);
        fillModule(m);
        return m.release().ptr();
    } catch (py::error_already_set& e) {
        forgetSubmodules();
        py::raise_from(e, PyExc_ImportError, "initialization failed");
    } catch (const std::exception& e) {
        forgetSubmodules();
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return nullptr;
}
