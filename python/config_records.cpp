/*
 * Binds the configuration and schema record types to Python, turning keyword arguments and
 * attribute writes into C++ fields and fields back into Python values. Keyword constructors start
 * from a default-built record and fill only the keys they find, and map-valued fields go in
 * through boxDataFromObject and come out as Box copies. Writes to KovraConfig and KovraSchemaInfo
 * fields go through replaceField or the defEdited helpers, while KovraParseOptions and
 * ResolvedValue assign their fields directly. bindConfigRecords registers all four classes on the
 * given module.
 */
#include <pybind11/stl.h>

#include <kovra/core/schema_records.h>

#include "bindings.h"
#include "box.h"
#include "conversions.h"
#include "fs_text.h"
#include "strict_casts.h"
#include "tree_edits.h"

namespace kovra::python {

namespace {

// Keyword constructors read a fixed list of keys, each only when present;
// any other keyword is ignored.
template <class Assign>
void readKeyword(const py::kwargs& kwargs, const char* key, Assign&& assign) {
    // Nothing is read for an absent key, so the field keeps the value the default-constructed
    // record gave it.
    if (kwargs.contains(key)) assign(py::handle(kwargs[key]));
}

// A str names one entry; None leaves the list unset; anything else must be a
// sequence of texts.
void readStringList(const py::kwargs& kwargs, const char* key,
                    std::optional<std::vector<std::string>>& field) {
    readKeyword(kwargs, key, [&](py::handle value) {
        if (!value.is_none()) field = optionalStringListFromPy(value);
    });
}

// Each variables key accepts a Box, a dict, or anything dict() accepts, such as a list of pairs; a
// failing conversion raises out of the constructor, so no half-filled config reaches Python.
KovraConfig configFromKwargs(const py::kwargs& kwargs) {
    KovraConfig config;
    readKeyword(kwargs, "global_variables",
                [&](py::handle v) { config.global_variables = boxDataFromObject(v); });
    readKeyword(kwargs, "functor_variables",
                [&](py::handle v) { config.functor_variables = boxDataFromObject(v); });
    readKeyword(kwargs, "placeholder_variables",
                [&](py::handle v) { config.placeholder_variables = boxDataFromObject(v); });
    readKeyword(kwargs, "case_sensitive",
                [&](py::handle v) { config.case_sensitive = py::cast<bool>(v); });
    return config;
}

// Keys are read in this order and the first bad value raises, so a call with a wrong verbosity and
// a wrong schema reports only the verbosity.
KovraParseOptions parseOptionsFromKwargs(const py::kwargs& kwargs) {
    KovraParseOptions options;
    readKeyword(kwargs, "include_deprecated",
                [&](py::handle v) { options.include_deprecated = py::cast<bool>(v); });
    readKeyword(kwargs, "allow_partial",
                [&](py::handle v) { options.allow_partial = py::cast<bool>(v); });
    readKeyword(kwargs, "max_backtrack_iterations",
                [&](py::handle v) { options.max_backtrack_iterations = py::cast<int>(v); });
    readKeyword(kwargs, "verbosity", [&](py::handle v) { options.verbosity = py::cast<int>(v); });
    readStringList(kwargs, "endpoint", options.endpoint);
    readStringList(kwargs, "schema", options.schema);
    // An int n gives SegmentLimit(n); a tuple (2, 5) gives SegmentLimit of the pair 2 and 5, with
    // any items past the second ignored; a list [2, 5] is not a tuple and so fails the int cast.
    readKeyword(kwargs, "segment_limit", [&](py::handle v) {
        if (v.is_none()) return;
        if (py::isinstance<py::tuple>(v)) {
            const auto bounds = py::reinterpret_borrow<py::tuple>(v);
            // Item access raises IndexError for a tuple of fewer than two.
            const int first = py::cast<int>(bounds[0]);
            const int second = py::cast<int>(bounds[1]);
            options.segment_limit = SegmentLimit(std::pair<int, int>(first, second));
        } else {
            options.segment_limit = SegmentLimit(py::cast<int>(v));
        }
    });
    // None leaves placeholders unset, while any other value must convert through textMapFromPy.
    readKeyword(kwargs, "placeholders", [&](py::handle v) {
        if (!v.is_none()) options.placeholders = textMapFromPy(v);
    });
    return options;
}

// None for an unset optional, else the text through fsText, as the path and extends getters need.
py::object optionalToPy(const std::optional<std::string>& text) {
    if (!text) return py::none();
    return fsText(*text);
}

// A configuration read from a schema is the schema's own: every setter's
// write is an edit of a tree (tree_edits.h).
void bindKovraConfig(py::module_& m) {
    py::class_<KovraConfig> cls(m, "KovraConfig",
                                "Resolver configuration values shared across schemas and functors.");
    cls.def(py::init<>())
        .def(py::init([](const py::kwargs& kwargs) { return configFromKwargs(kwargs); }))
        .def_property(
            "global_variables", [](const KovraConfig& c) { return Box(c.global_variables); },
            [](KovraConfig& c, const py::object& v) {
                // The refusal comes before the conversion, so a refused write runs no Python
                // conversion code.
                refuseEditDuringCall();
                replaceField(c, c.global_variables, boxDataFromObject(v));
            })
        .def_property(
            "functor_variables", [](const KovraConfig& c) { return Box(c.functor_variables); },
            [](KovraConfig& c, const py::object& v) {
                refuseEditDuringCall();
                replaceField(c, c.functor_variables, boxDataFromObject(v));
            })
        .def_property(
            "placeholder_variables",
            [](const KovraConfig& c) { return Box(c.placeholder_variables); },
            [](KovraConfig& c, const py::object& v) {
                refuseEditDuringCall();
                replaceField(c, c.placeholder_variables, boxDataFromObject(v));
            });
    defEditedReadwrite(cls, "case_sensitive", &KovraConfig::case_sensitive);
}

void bindKovraParseOptions(py::module_& m) {
    // endpoint, schema, segment_limit and placeholders are set through the
    // constructor alone.
    py::class_<KovraParseOptions>(m, "KovraParseOptions",
                                  "Options that constrain schema loading and resolver traversal.")
        .def(py::init([](const py::kwargs& kwargs) { return parseOptionsFromKwargs(kwargs); }))
        .def_readwrite("include_deprecated", &KovraParseOptions::include_deprecated)
        .def_readwrite("allow_partial", &KovraParseOptions::allow_partial)
        .def_readwrite("max_backtrack_iterations", &KovraParseOptions::max_backtrack_iterations)
        .def_readwrite("verbosity", &KovraParseOptions::verbosity);
}

// value goes through pyToAny and anyToPy, so assigning {"a": 1} and reading it back gives a Box,
// not a dict; a value of a type pyToAny does not know becomes text through loadString.
void bindResolvedValue(py::module_& m) {
    py::class_<ResolvedValue>(m, "ResolvedValue",
                              "Resolved output value that may carry ambiguity information.")
        .def(py::init<>())
        .def(py::init([](const py::object& value, bool is_ambiguous) {
                 ResolvedValue resolved;
                 resolved.value = pyToAny(value);
                 resolved.is_ambiguous = is_ambiguous;
                 return resolved;
             }),
             py::arg("value") = py::none(), py::arg("is_ambiguous") = false)
        .def_property(
            "value", [](const ResolvedValue& r) { return anyToPy(r.value); },
            [](ResolvedValue& r, const py::object& v) { r.value = pyToAny(v); })
        .def_readwrite("is_ambiguous", &ResolvedValue::is_ambiguous);
}

// Metadata read from a schema is the schema's own: every setter's write is an
// edit of a tree (tree_edits.h), and, as before resolvers compiled trees,
// allowed during a call.
void bindKovraSchemaInfo(py::module_& m) {
    py::class_<KovraSchemaInfo> cls(m, "KovraSchemaInfo",
                                    "Metadata describing a discovered `.kovra` schema.");
    cls.def(py::init<>())
        .def_property(
            "path", [](const KovraSchemaInfo& i) { return optionalToPy(i.path); },
            [](KovraSchemaInfo& i, const py::object& v) { replaceField(i, i.path, optionalStringFromPy(v)); });
    // root_path is a plain text field: its getter always returns text, where path and extends
    // return None when unset, and its setter takes FsText rather than None.
    defEditedReadwrite<true>(cls, "uid", &KovraSchemaInfo::uid)
        .def_property(
            "root_path", [](const KovraSchemaInfo& i) { return FsText{i.root_path}; },
            [](KovraSchemaInfo& i, FsText v) { replaceField(i, i.root_path, std::move(v.text)); });
    defEditedReadwrite<true>(cls, "path_pattern", &KovraSchemaInfo::path_pattern)
        .def_property(
            "context_filters",
            [](const KovraSchemaInfo& i) {
                // A new list is built on each read, so appending to the returned list leaves the
                // schema's filters unchanged; nested maps inside a filter come back as Box copies.
                py::list filters;
                for (const auto& filter : i.context_filters) filters.append(anyMapToPyDict(filter));
                return filters;
            },
            // Converted whole before they replace the old ones: a failing element
            // leaves the filters as they were.
            [](KovraSchemaInfo& i, const py::list& filters) {
                std::vector<AnyMap> converted;
                converted.reserve(filters.size());
                for (const auto& filter : filters) {
                    // An element that is not a dict is passed through dict(), so [("k", 1)]
                    // becomes {"k": 1}, while an element dict() refuses raises before replaceField
                    // runs.
                    py::dict entries = py::isinstance<py::dict>(filter)
                                           ? py::reinterpret_borrow<py::dict>(filter)
                                           : py::dict(py::reinterpret_borrow<py::object>(filter));
                    converted.push_back(boxDataFromObject(entries));
                }
                replaceField(i, i.context_filters, std::move(converted));
            });
    defEditedReadwrite<true>(cls, "segmenter_uid", &KovraSchemaInfo::segmenter_uid);
    defEditedStrictReadwrite<true>(cls, "functor_uids", &KovraSchemaInfo::functor_uids);
    defEditedStrictReadwrite<true>(cls, "functor_aliases", &KovraSchemaInfo::functor_aliases);
    defEditedStrictReadwrite<true>(cls, "endpoints", &KovraSchemaInfo::endpoints)
        .def_property(
            "extends", [](const KovraSchemaInfo& i) { return optionalToPy(i.extends); },
            [](KovraSchemaInfo& i, const py::object& v) { replaceField(i, i.extends, optionalStringFromPy(v)); });
}

}  // namespace

// The four binders share no state, and each adds only its own class to m.
void bindConfigRecords(py::module_& m) {
    bindKovraConfig(m);
    bindKovraParseOptions(m);
    bindResolvedValue(m);
    bindKovraSchemaInfo(m);
}

}  // namespace kovra::python
