/*
 * Exposes GenericResolver and set_verbosity to Python. Each bound method enters a ResolverEntry,
 * which refuses the call when the thread's stack is short, and converts its Python arguments while
 * still holding the interpreter lock. It then runs the core call through withoutInterpreterLock
 * and converts the result once the lock is back. context_from_path and path_from_context also get
 * shortcut entry points that read arguments straight from the vectorcall array. When an argument
 * fails their narrow checks, they hand the call to the dispatcher they replaced, kept in
 * g_shortcuts.
 */
#include <memory>
#include <utility>

#include <pybind11/stl.h>

#include <kovra/core/logging.h>
#include <kovra/resolvers/generic_resolver.h>

#include "bindings.h"
#include "call_shortcut.h"
#include "conversions.h"
#include "fs_text.h"
#include "interpreter_lock.h"
#include "stack_room.h"

namespace kovra::python {

namespace {

using kovra::resolvers::GenericResolver;
using StringList = std::optional<std::vector<std::string>>;

// Every core call below runs without the interpreter lock (withoutInterpreterLock):
// the core may wait for its own locks, and a thread holding one may be waiting
// for the interpreter lock to call a Python functor. Arguments are converted
// before and results after, so nothing inside touches a Python object.

std::unique_ptr<GenericResolver> genericResolverFromArgs(const py::args& args,
                                                          const py::kwargs& kwargs) {
    // Without options or keywords, the resolver gets default-constructed options, an empty schema
    // and the config id "default".
    KovraParseOptions options;
    std::string schema;
    std::string config_id = "default";

    // Options given with a schema list make its first entry the default filter.
    const auto takeOptions = [&](py::handle given) {
        options = py::cast<KovraParseOptions>(given);
        if (options.schema && !options.schema->empty()) schema = options.schema->front();
    };
    // Options may come as the first positional argument or as the options keyword; when both are
    // given, the keyword is read second and wins.
    if (!args.empty() && py::isinstance<KovraParseOptions>(args[0])) takeOptions(args[0]);
    if (kwargs.contains("options") && !kwargs["options"].is_none()) takeOptions(kwargs["options"]);
    // These are read after the options, so they override them: schema="b" with options whose
    // schema list is ["a"] leaves schema as "b".
    if (kwargs.contains("include_deprecated"))
        options.include_deprecated = py::cast<bool>(kwargs["include_deprecated"]);
    if (kwargs.contains("schema")) schema = py::cast<std::string>(kwargs["schema"]);
    if (kwargs.contains("config_id")) config_id = py::cast<std::string>(kwargs["config_id"]);
    if (kwargs.contains("segment_limit") && !kwargs["segment_limit"].is_none()) {
        py::object given = kwargs["segment_limit"];
        // A tuple is used as is; any other object is turned into a tuple by iterating it, so a
        // list [2, 5] gives start 2 and stop 5.
        const py::tuple bounds = py::isinstance<py::tuple>(given)
                                     ? py::reinterpret_borrow<py::tuple>(given)
                                     : py::tuple(given);
        const int stop = py::cast<int>(bounds[1]);
        const int start = py::cast<int>(bounds[0]);
        options.segment_limit = SegmentLimit(std::pair<int, int>(start, stop));
    }

    // Construction runs without the interpreter lock, like every other core call here.
    return withoutInterpreterLock(
        [&] { return std::make_unique<GenericResolver>(options, schema, config_id); });
}

// Resolver calls in progress on this thread. A functor written in Python may
// call back into a resolver, and each such call takes C stack that the
// interpreter's recursion limit does not count: a call is refused with
// RecursionError while the stack left could not hold it.
thread_local int t_calls_in_progress = 0;

class ResolverEntry {
public:
    ResolverEntry() {
        // stackRoomForCall is told whether this thread is already inside a resolver call, and the
        // message tells deep nesting of callbacks apart from a thread started with too small a
        // stack.
        if (!stackRoomForCall(t_calls_in_progress > 0)) {
            // Outside any call it is no recursion: the thread was made with too small a stack.
            PyErr_SetString(PyExc_RecursionError, t_calls_in_progress > 0
                                                      ? "maximum recursion depth exceeded while calling the resolver"
                                                      : "the thread's stack is too small for a resolver call");
            throw py::error_already_set();
        }
        // The call is counted only once the check has passed: when the constructor throws, no
        // destructor runs, so the counter stays balanced.
        ++t_calls_in_progress;
    }
    ~ResolverEntry() { --t_calls_in_progress; }
    ResolverEntry(const ResolverEntry&) = delete;
    ResolverEntry& operator=(const ResolverEntry&) = delete;
};

// The methods take their Python arguments as borrowed handles (their
// signatures still read "object"): a thread that CPython ends inside the core
// unwinds without the interpreter lock, and must drop no reference on its way
// out.
KovraContextResolve contextFromPath(GenericResolver& resolver, const FsText& given,
                                    py::handle endpoint, py::handle schema) {
    // The entry comes before any conversion, so the stack check and count cover the whole call,
    // including Python code the core's functors call back into.
    const ResolverEntry entry;
    const std::string& path = given.text;
    const StringList endpoints = optionalStringListFromPy(endpoint);
    const StringList schemas = optionalStringListFromPy(schema);
    IResolver& core = resolver;
    KovraContextResolve result =
        withoutInterpreterLock([&] { return core.contextFromPath(path, endpoints, schemas); });
    // When the core leaves source_path unset, it is filled with the path as given.
    if (!result.source_path) result.source_path = path;
    return result;
}

KovraPathResolve pathFromContext(GenericResolver& resolver, py::handle context, py::handle endpoint,
                                 py::handle schema, bool include_children) {
    const ResolverEntry entry;
    // The data is converted while the lock is held; the lambda below reads it by reference after
    // the lock is released.
    const std::shared_ptr<const AnyMap> data = sharedBoxDataFromObject(context);
    const StringList endpoints = optionalStringListFromPy(endpoint);
    const StringList schemas = optionalStringListFromPy(schema);
    return withoutInterpreterLock([&] {
        return resolver.pathFromContext(*data, endpoints, schemas, include_children);
    });
}

std::vector<std::string> availableTemplates(GenericResolver& resolver, py::handle schema) {
    const ResolverEntry entry;
    const StringList schemas = optionalStringListFromPy(schema);
    IResolver& core = resolver;
    return withoutInterpreterLock([&] { return core.availableTemplates(schemas); });
}

py::dict parseTemplateValue(GenericResolver& resolver, const FsText& value,
                            const std::string& template_name, py::handle context, py::handle schema) {
    const ResolverEntry entry;
    std::optional<AnyMap> data;
    // A None context reaches the core as no data at all, not as an empty map.
    if (!context.is_none()) data = boxDataFromObject(context);
    const StringList schemas = optionalStringListFromPy(schema);
    IResolver& core = resolver;
    const AnyMap parsed = withoutInterpreterLock(
        [&] { return core.parseTemplateValue(value.text, template_name, data, schemas); });
    // The parsed map becomes a Python dict only after withoutInterpreterLock has taken the lock
    // back.
    return anyMapToPyDict(parsed);
}

py::str formatTemplateValue(GenericResolver& resolver, py::handle context, const std::string& template_name,
                            py::handle schema) {
    const ResolverEntry entry;
    const std::shared_ptr<const AnyMap> data = sharedBoxDataFromObject(context);
    const StringList schemas = optionalStringListFromPy(schema);
    IResolver& core = resolver;
    const std::string text = withoutInterpreterLock(
        [&] { return core.formatTemplateValue(*data, template_name, schemas); });
    return fsText(text);
}

py::object schemaFromPath(GenericResolver& resolver, const FsText& path) {
    const ResolverEntry entry;
    IResolver& core = resolver;
    const std::optional<std::string> uid =
        withoutInterpreterLock([&] { return core.schemaFromPath(path.text); });
    // When no schema matches, the result is None rather than an empty string.
    if (!uid) return py::none();
    return py::str(*uid);
}

// The two calls a program makes most, by the shortcut of call_shortcut.h.
struct ResolverShortcuts {
    // The class and its binding-library type record are passed to shortcutSelf, which yields the
    // GenericResolver behind self, or null to send the call back to the dispatcher.
    PyTypeObject* type = nullptr;
    const py::detail::type_info* info = nullptr;
    // These are the entry points the shortcuts replaced, called with the unchanged arguments
    // whenever a shortcut declines a call.
    VectorCall context_from_path = nullptr;
    VectorCall path_from_context = nullptr;
    const ShortcutNames<3>* read_names = nullptr;
    const ShortcutNames<4>* write_names = nullptr;
    // These counters are bumped with relaxed ordering only when a shortcut serves a call itself,
    // not when it falls back.
    ShortcutTally* read_tally = nullptr;
    ShortcutTally* write_tally = nullptr;
};
// Filled by installResolverShortcuts; the shortcuts only read it.
ResolverShortcuts g_shortcuts;

// An argument the call left out arrives as null and is read as None, the default the bound method
// declares.
PyObject* objectOrNone(PyObject* given) { return given != nullptr ? given : Py_None; }

PyObject* contextFromPathShortcut(PyObject* capsule, PyObject* const* args, size_t nargsf,
                                  PyObject* kwnames) {
    const ResolverShortcuts& s = g_shortcuts;
    ShortcutArgs<3> call;
    GenericResolver* resolver = nullptr;
    const char* text = nullptr;
    Py_ssize_t size = 0;
    // The shortcut serves the call only when the arguments sort into path, endpoint and schema,
    // self yields a GenericResolver, and path is exactly str; a str subclass or any other type
    // leaves text null and goes to the dispatcher.
    if (s.read_names->sort(args, nargsf, kwnames, 1, call) &&
        (resolver = shortcutSelf<GenericResolver>(call.self, s.type, s.info)) != nullptr &&
        PyUnicode_CheckExact(call.given[0])) {
        text = PyUnicode_AsUTF8AndSize(call.given[0], &size);
        if (text == nullptr) PyErr_Clear();  // the dispatcher converts or refuses it
    }
    if (text == nullptr) return s.context_from_path(capsule, args, nargsf, kwnames);
    s.read_tally->fetch_add(1, std::memory_order_relaxed);
    const py::handle endpoint(objectOrNone(call.given[1]));
    const py::handle schema(objectOrNone(call.given[2]));
    return runShortcut(
        [&] {
            // The size is passed along, so the copy keeps any embedded NUL characters of the path.
            return contextFromPath(*resolver, FsText{std::string(text, static_cast<std::size_t>(size))},
                                   endpoint, schema);
        },
        s.context_from_path, capsule, args, nargsf, kwnames);
}

PyObject* pathFromContextShortcut(PyObject* capsule, PyObject* const* args, size_t nargsf,
                                  PyObject* kwnames) {
    const ResolverShortcuts& s = g_shortcuts;
    ShortcutArgs<4> call;
    GenericResolver* resolver = nullptr;
    if (!s.write_names->sort(args, nargsf, kwnames, 1, call) ||
        (resolver = shortcutSelf<GenericResolver>(call.self, s.type, s.info)) == nullptr ||
        (call.given[3] != nullptr && call.given[3] != Py_True && call.given[3] != Py_False)) {
        return s.path_from_context(capsule, args, nargsf, kwnames);
    }
    s.write_tally->fetch_add(1, std::memory_order_relaxed);
    const py::handle context(call.given[0]);
    const py::handle endpoint(objectOrNone(call.given[1]));
    const py::handle schema(objectOrNone(call.given[2]));
    // An absent value counts as False, matching the declared default.
    const bool include_children = call.given[3] == Py_True;
    return runShortcut(
        [&] { return pathFromContext(*resolver, context, endpoint, schema, include_children); },
        s.path_from_context, capsule, args, nargsf, kwnames);
}

void installResolverShortcuts(py::handle cls) {
    ResolverShortcuts& s = g_shortcuts;
    s.type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    // The binding library's record for GenericResolver is looked up once here rather than on each
    // call.
    s.info = py::detail::get_type_info(typeid(GenericResolver));
    // Made once for the life of the process, as the module is.
    s.read_names = new ShortcutNames<3>({"path", "endpoint", "schema"});
    s.write_names = new ShortcutNames<4>({"context", "endpoint", "schema", "include_children"});
    // The records the two calls return, bound with the other records before.
    bindRecordResult<KovraContextResolve>();
    bindRecordResult<KovraPathResolve>();
    // Tallies and names are set before the shortcuts are installed, so a shortcut never reads them
    // as null.
    s.read_tally = &shortcutTallyOf(cls, "context_from_path");
    s.write_tally = &shortcutTallyOf(cls, "path_from_context");
    // installShortcut returns the entry point it displaced, which is kept as the fallback.
    s.context_from_path = installShortcut(cls, "context_from_path", &contextFromPathShortcut);
    s.path_from_context = installShortcut(cls, "path_from_context", &pathFromContextShortcut);
}

}  // namespace

void bindResolvers(py::module_& m) {
    m.def(
        "set_verbosity",
        [](Verbosity verbosity) { withoutInterpreterLock([&] { setVerbosity(verbosity); }); },
        py::arg("verbosity"),
        "Set the global Kovra logging verbosity level using a `Verbosity` value.");
    // Unchecked on purpose: a number outside the levels switches logging off.
    m.def(
        "set_verbosity",
        [](int verbosity) {
            withoutInterpreterLock([&] { setVerbosity(static_cast<Verbosity>(verbosity)); });
        },
        py::arg("verbosity"), "Set the global Kovra logging verbosity level from an integer value.");

    py::class_<GenericResolver> resolver(
        m, "GenericResolver",
        "Primary resolver for converting between paths, URIs, and structured context.");
    // The constructor takes any positional and keyword arguments, read by genericResolverFromArgs.
    resolver.def(py::init(&genericResolverFromArgs))
        .def("context_from_path", &contextFromPath, py::arg("path"),
             py::arg("endpoint") = py::none(), py::arg("schema") = py::none(),
             "Resolve a filesystem path or URI into a `KovraContextResolve` result.")
        .def("path_from_context", &pathFromContext, py::arg("context"),
             py::arg("endpoint") = py::none(), py::arg("schema") = py::none(),
             py::arg("include_children") = false,
             "Generate a path from context and return a `KovraPathResolve` result.")
        .def("available_templates", &availableTemplates, py::arg("schema") = py::none(),
             "List template names visible to the resolver, optionally filtered by schema.")
        .def("parse_template_value", &parseTemplateValue, py::arg("value"),
             py::arg("template_name"), py::arg("context") = py::none(),
             py::arg("schema") = py::none(),
             "Extract context values from a single template-formatted value.")
        .def("format_template_value", &formatTemplateValue, py::arg("context"),
             py::arg("template_name"), py::arg("schema") = py::none(),
             "Render a template-formatted value from context data.")
        .def("schema_from_path", &schemaFromPath, py::arg("path"),
             "Return the schema UID that best matches the supplied path, if any.");
    // The shortcuts are installed after every method is defined, since they replace the entry
    // points of two bound methods.
    installResolverShortcuts(resolver);
}

}  // namespace kovra::python
