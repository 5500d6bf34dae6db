#include <memory>

#include <pybind11/stl.h>

#include <kovra/core/schema_records.h>

#include "bindings.h"
#include "box.h"
#include "call_shortcut.h"
#include "conversions.h"
#include "fs_text.h"
#include "strict_casts.h"

namespace kovra::python {

namespace {

py::object optionalToPy(const std::optional<std::string>& text) {
    if (!text) return py::none();
    return fsText(*text);
}

template <class Assign>
void readKeyword(const py::kwargs& kwargs, const char* key, Assign&& assign) {
    if (kwargs.contains(key)) assign(py::handle(kwargs[key]));
}

void readText(const py::kwargs& kwargs, const char* key, std::optional<std::string>& field) {
    readKeyword(kwargs, key, [&](py::handle v) { field = optionalStringFromPy(v); });
}

void readContext(const py::kwargs& kwargs, AnyMap& field) {
    readKeyword(kwargs, "context", [&](py::handle v) {
        if (!v.is_none()) field = boxDataFromObject(v);
    });
}

KovraContextResolve contextResolveFromKwargs(const py::kwargs& kwargs) {
    KovraContextResolve result;
    readKeyword(kwargs, "status", [&](py::handle v) { result.status = castEnum<ResolverStatus>(v); });
    readText(kwargs, "source_path", result.source_path);
    readText(kwargs, "resolved_path", result.resolved_path);
    readText(kwargs, "unresolved_path", result.unresolved_path);
    readContext(kwargs, result.context);
    readText(kwargs, "schema_uid", result.schema_uid);
    readText(kwargs, "schema_endpoint", result.schema_endpoint);
    readText(kwargs, "schema_endpoint_path", result.schema_endpoint_path);
    readKeyword(kwargs, "used_deprecated_traversal",
                [&](py::handle v) { result.used_deprecated_traversal = py::cast<bool>(v); });
    return result;
}

KovraPathResolve pathResolveFromKwargs(const py::kwargs& kwargs) {
    KovraPathResolve result;
    readKeyword(kwargs, "status", [&](py::handle v) { result.status = castEnum<ResolverStatus>(v); });
    readText(kwargs, "resolved_path", result.resolved_path);
    readContext(kwargs, result.context);
    readKeyword(kwargs, "missing_context", [&](py::handle v) {
        result.missing_context = textSequenceFromPy(v);
    });
    readText(kwargs, "schema_uid", result.schema_uid);
    readText(kwargs, "schema_endpoint", result.schema_endpoint);
    readText(kwargs, "schema_endpoint_path", result.schema_endpoint_path);
    readKeyword(kwargs, "used_deprecated_traversal",
                [&](py::handle v) { result.used_deprecated_traversal = py::cast<bool>(v); });
    readText(kwargs, "furthest_segment", result.furthest_segment);
    return result;
}

// A result without candidates stands for itself, unless it is a plain error or
// names neither a path, a schema nor an endpoint.
template <class Result>
bool standsForItself(const Result& result) {
    if (result.status == ResolverStatus::ERROR) return false;
    return result.resolved_path || result.schema_uid || result.schema_endpoint;
}

KovraResolveMatch matchOf(const KovraContextResolve& r) {
    return {r.status,     r.source_path,     r.resolved_path,        r.unresolved_path,
            r.context,    r.schema_uid,      r.schema_endpoint,      r.schema_endpoint_path,
            r.used_deprecated_traversal};
}

KovraResolveMatch matchOf(const KovraPathResolve& r) {
    KovraResolveMatch match;
    match.status = r.status;
    match.resolved_path = r.resolved_path;
    match.context = r.context;
    match.schema_uid = r.schema_uid;
    match.schema_endpoint = r.schema_endpoint;
    match.schema_endpoint_path = r.schema_endpoint_path;
    match.used_deprecated_traversal = r.used_deprecated_traversal;
    return match;
}

template <class Result>
std::vector<KovraResolveMatch> matchesOrSelf(const Result& result) {
    if (!result.matches.empty()) return result.matches;
    if (standsForItself(result)) return {matchOf(result)};
    return {};
}

template <class T>
py::object resolvedPathOf(const T& r) {
    return optionalToPy(r.resolved_path);
}

template <class T>
Box contextOf(const T& r) {
    return Box(r.context);
}

// A result of context_from_path is held by a shared holder: nothing changes a
// result once it is made, so its context goes to a Box without a copy, and the
// Box keeps the result alive as long as it needs the entries. Beside its
// context such a result holds only a few paths and names. A result of
// path_from_context also holds a copy of its context in each match, which a
// kept Box would keep alive too: its context is read as a copy.
template <class T>
Box sharedContextOf(const std::shared_ptr<T>& r) {
    return Box(std::shared_ptr<AnyMap>(r, &r->context));
}

// The attributes the three result classes share, in the order each defines them.
template <class Class>
void defMatchFields(Class& cls) {
    using T = typename Class::type;
    cls.def_property_readonly("status", [](const T& r) { return r.status; })
        .def_property_readonly("source_path", [](const T& r) { return optionalToPy(r.source_path); })
        .def_property_readonly("resolved_path", &resolvedPathOf<T>)
        .def_property_readonly("unresolved_path",
                               [](const T& r) { return optionalToPy(r.unresolved_path); });
    // A copy here; the shortcut below shares the entries of a result that has
    // a shared holder. The object, not its holder, is what is taken, so that
    // one whose __init__ did not run is refused with a TypeError.
    cls.def_property_readonly("context", &contextOf<T>)
        .def_property_readonly("schema_uid", [](const T& r) { return optionalToPy(r.schema_uid); })
        .def_property_readonly("schema_endpoint",
                               [](const T& r) { return optionalToPy(r.schema_endpoint); })
        .def_property_readonly("schema_endpoint_path",
                               [](const T& r) { return optionalToPy(r.schema_endpoint_path); })
        .def_property_readonly("used_deprecated_traversal",
                               [](const T& r) { return r.used_deprecated_traversal; });
}

}  // namespace

void bindResultRecords(py::module_& m) {
    py::class_<KovraResolveMatch> match(
        m, "KovraResolveMatch", "Single candidate match produced during path or context resolution.");
    match.def(py::init<>());
    defMatchFields(match);

    py::class_<KovraContextResolve, std::shared_ptr<KovraContextResolve>> context(
        m, "KovraContextResolve", "Result object returned by `context_from_path`.");
    context.def(py::init([](const py::kwargs& kwargs) { return contextResolveFromKwargs(kwargs); }));
    defMatchFields(context);
    context.def_property_readonly("matches", &matchesOrSelf<KovraContextResolve>);

    using Path = KovraPathResolve;
    py::class_<Path> path(m, "KovraPathResolve", "Result object returned by `path_from_context`.");
    path.def(py::init([](const py::kwargs& kwargs) { return pathResolveFromKwargs(kwargs); }))
        .def_property_readonly("status", [](const Path& r) { return r.status; })
        .def_property_readonly("resolved_path", &resolvedPathOf<Path>)
        .def_property_readonly("context", &contextOf<Path>)
        .def_property_readonly("missing_context", [](const Path& r) { return r.missing_context; })
        .def_property_readonly("schema_uid", [](const Path& r) { return optionalToPy(r.schema_uid); })
        .def_property_readonly("schema_endpoint",
                               [](const Path& r) { return optionalToPy(r.schema_endpoint); })
        .def_property_readonly("schema_endpoint_path",
                               [](const Path& r) { return optionalToPy(r.schema_endpoint_path); })
        .def_property_readonly("used_deprecated_traversal",
                               [](const Path& r) { return r.used_deprecated_traversal; })
        .def_property_readonly("furthest_segment",
                               [](const Path& r) { return optionalToPy(r.furthest_segment); })
        .def_property_readonly("matches", &matchesOrSelf<Path>);

    // The attributes a program reads from nearly every result, by the
    // shortcut of call_shortcut.h.
    using ContextResolve = KovraContextResolve;
    using SharedContextResolve = std::shared_ptr<ContextResolve>;
    GetterShortcut<ContextResolve, Box, &sharedContextOf<ContextResolve>, SharedContextResolve>::install(
        context, "context");
    GetterShortcut<ContextResolve, py::object, &resolvedPathOf<ContextResolve>>::install(context, "resolved_path");
    GetterShortcut<Path, Box, &contextOf<Path>>::install(path, "context");
    GetterShortcut<Path, py::object, &resolvedPathOf<Path>>::install(path, "resolved_path");
    bindRecordResult<Box>();  // what the two context getters return
}

}  // namespace kovra::python
