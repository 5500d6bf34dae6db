/*
 * Registers the functor record types as Python classes, each with an empty constructor. The result
 * and resource records also take keyword-only constructors: each keyword given is converted and
 * assigned, and each one left out keeps the field's default. Texts that may name files, such as
 * parent, messages, output and matches, are exposed through FsText so they take the
 * surrogateescape conversion. bindFunctorRecords is the one entry point, and it binds
 * ExternalResource before KovraFunctorInfo because the binding library needs a base registered
 * before its subclass.
 */
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include <kovra/core/records.h>

#include "bindings.h"
#include "box.h"
#include "conversions.h"
#include "fs_text.h"
#include "strict_casts.h"

namespace kovra::python {

namespace {

// The binding library reads None as an empty reference to a bound class and
// then treats the failed use as "try the next overload", which would turn a
// bad keyword value into an argument mismatch; it is the cast error instead.
template <typename T>
T castValue(const py::handle& object) {
    try {
        return py::cast<T>(object);
    } catch (const py::reference_cast_error&) {
        // The message follows the binding library's own cast-error wording: the Python type, then
        // the C++ type.
        throw py::cast_error("Unable to cast Python instance of type " +
                             py::str(py::type::handle_of(object)).cast<std::string>() +
                             " to C++ type '" + py::type_id<T>() + "'");
    }
}

// One keyword of a keyword constructor: converted and assigned only when given.
template <typename T>
void readKeyword(const py::kwargs& kwargs, const char* key, T& field) {
    // An absent keyword leaves the field as the record's default constructor set it.
    if (kwargs.contains(key)) field = castValue<T>(kwargs[key]);
}

// As a non-template exact match, this overload is chosen over the template for std::string fields,
// so texts go through loadString rather than py::cast.
void readKeyword(const py::kwargs& kwargs, const char* key, std::string& field) {
    if (kwargs.contains(key)) field = loadString(kwargs[key]);
}

void readKeyword(const py::kwargs& kwargs, const char* key, std::vector<std::string>& field) {
    // Text-list fields such as aliases go through textSequenceFromPy in the same way.
    if (kwargs.contains(key)) field = textSequenceFromPy(kwargs[key]);
}

void readResourceKeywords(const py::kwargs& kwargs, ExternalResource& resource) {
    // Shared by the ExternalResource and KovraFunctorInfo constructors, so the subclass takes the
    // same five keywords plus its own.
    readKeyword(kwargs, "uid", resource.uid);
    readKeyword(kwargs, "name", resource.name);
    readKeyword(kwargs, "module", resource.module);
    readKeyword(kwargs, "language", resource.language);
    readKeyword(kwargs, "package", resource.package);
}

// A mapping of output names to ResolvedValue objects; the dict() of a
// non-dict is Python's own, and so is its error.
std::map<std::string, ResolvedValue> outputsFromPy(const py::handle& object) {
    // A dict is used as it is. Any other object goes through dict(), so an iterable of key-value
    // pairs is also taken.
    const py::dict items = py::isinstance<py::dict>(object)
                               ? py::reinterpret_borrow<py::dict>(object)
                               : py::dict(py::reinterpret_borrow<py::object>(object));
    std::map<std::string, ResolvedValue> outputs;
    for (const auto& [key, value] : items) {
        // The value is cast before its key is loaded. If two keys load to the same text, the one
        // iterated later wins through insert_or_assign.
        auto resolved = castValue<ResolvedValue>(value);
        outputs.insert_or_assign(loadString(key), std::move(resolved));
    }
    return outputs;
}

void bindFunctorOutput(py::module_& m) {
    py::class_<FunctorOutput> cls(m, "FunctorOutput",
                                  "Named functor output channel and its valid option set.");
    cls.def(py::init<>())
        .def(py::init([](std::string name, Strict<std::vector<std::string>> options) {
                 return FunctorOutput{std::move(name), std::move(options.value)};
             }),
             py::arg("name"), py::arg("options") = std::vector<std::string>{})
        .def_readwrite("name", &FunctorOutput::name);
    // The result of defStrictReadwrite is chained on, so __repr__ is defined on the same class.
    defStrictReadwrite(cls, "options", &FunctorOutput::options)
        .def("__repr__", [](const FunctorOutput& output) {
            // The repr shows only the name, not the options.
            return "FunctorOutput(name='" + output.name + "')";
        });
}

void bindFunctorContext(py::module_& m) {
    py::class_<FunctorContext>(m, "FunctorContext",
                               "Context passed to functor parse and format operations.")
        .def(py::init<>())
        .def(py::init([](const py::object& context, FsText parent, std::string segment,
                         const py::object& variables) {
                 FunctorContext record;
                 // None keeps the record's default context. Any other object is converted by
                 // boxDataFromObject.
                 if (!context.is_none()) record.context = boxDataFromObject(context);
                 record.parent = std::move(parent.text);
                 record.segment = std::move(segment);
                 if (!variables.is_none()) record.variables = boxDataFromObject(variables);
                 return record;
             }),
             py::arg("context") = py::none(), py::arg("parent") = "", py::arg("segment") = "",
             py::arg("variables") = py::none())
        .def_property(
            "context", [](const FunctorContext& record) { return Box(record.context); },
            [](FunctorContext& record, const py::object& value) {
                // Unlike the constructor, this setter has no None check: None goes to
                // boxDataFromObject like any other value.
                record.context = boxDataFromObject(value);
            })
        .def_property(
            "parent", [](const FunctorContext& record) { return FsText{record.parent}; },
            [](FunctorContext& record, FsText parent) { record.parent = std::move(parent.text); })
        .def_readwrite("segment", &FunctorContext::segment)
        .def_property(
            "variables", [](const FunctorContext& record) { return Box(record.variables); },
            [](FunctorContext& record, const py::object& value) {
                record.variables = boxDataFromObject(value);
            });
}

void bindParseResult(py::module_& m) {
    py::class_<ParseResult>(m, "ParseResult", "Output of a functor parse operation.")
        .def(py::init<>())
        .def(py::init([](const py::kwargs& kwargs) {
            ParseResult result;
            readKeyword(kwargs, "success", result.success);
            readKeyword(kwargs, "message", result.message);
            // outputs is read only through this constructor, because the property below is
            // read-only.
            if (kwargs.contains("outputs")) result.outputs = outputsFromPy(kwargs["outputs"]);
            return result;
        }))
        .def_readwrite("success", &ParseResult::success)
        .def_property(
            "message", [](const ParseResult& result) { return FsText{result.message}; },
            [](ParseResult& result, FsText message) { result.message = std::move(message.text); })
        .def_property_readonly("outputs", [](const ParseResult& result) {
            py::dict outputs;
            // A new dict is built on each read, so adding keys to it leaves the record unchanged.
            for (const auto& [name, value] : result.outputs) outputs[py::str(name)] = py::cast(value);
            return outputs;
        });
}

void bindFormatResult(py::module_& m) {
    py::class_<FormatResult> cls(m, "FormatResult", "Output of a functor format operation.");
    cls.def(py::init<>())
        .def(py::init([](const py::kwargs& kwargs) {
            FormatResult result;
            readKeyword(kwargs, "success", result.success);
            readKeyword(kwargs, "message", result.message);
            readKeyword(kwargs, "output", result.output);
            // matches is a list and goes through strictFsTextList, while message and output go
            // through the string overload of readKeyword.
            if (kwargs.contains("matches")) result.matches = strictFsTextList(kwargs["matches"]);
            return result;
        }))
        .def_readwrite("success", &FormatResult::success)
        // Messages may quote the texts they are about.
        .def_property(
            "message", [](const FormatResult& result) { return FsText{result.message}; },
            [](FormatResult& result, FsText message) { result.message = std::move(message.text); })
        .def_property(
            "output", [](const FormatResult& result) { return FsText{result.output}; },
            [](FormatResult& result, FsText output) { result.output = std::move(output.text); })
        .def_property(
            "matches", [](const FormatResult& result) { return fsTextList(result.matches); },
            [](FormatResult& result, Strict<std::vector<FsText>> matches) {
                // The argument is converted before this body runs, so a refused list leaves the
                // old matches in place. An accepted list replaces them all.
                result.matches.clear();
                for (const FsText& match : matches.value) result.matches.push_back(match.text);
            });
}

void bindResourceInfo(py::module_& m) {
    py::class_<ExternalResource>(m, "ExternalResource")
        .def(py::init<>())
        .def(py::init([](const py::kwargs& kwargs) {
            ExternalResource resource;
            readResourceKeywords(kwargs, resource);
            return resource;
        }))
        .def_readwrite("uid", &ExternalResource::uid)
        .def_readwrite("name", &ExternalResource::name)
        .def_readwrite("module", &ExternalResource::module)
        // A value, not an object aliasing the field.
        .def_property(
            "language", [](const ExternalResource& resource) { return resource.language; },
            [](ExternalResource& resource, Language language) { resource.language = language; })
        .def_readwrite("package", &ExternalResource::package);

    py::class_<KovraFunctorInfo, ExternalResource> cls(m, "KovraFunctorInfo");
    // KovraFunctorInfo takes the ExternalResource keywords plus aliases. Its inherited fields are
    // reached through the base class registered above.
    cls.def(py::init<>()).def(py::init([](const py::kwargs& kwargs) {
        KovraFunctorInfo info;
        readResourceKeywords(kwargs, info);
        readKeyword(kwargs, "aliases", info.aliases);
        return info;
    }));
    defStrictReadwrite(cls, "aliases", &KovraFunctorInfo::aliases);
}

}  // namespace

void bindFunctorRecords(py::module_& m) {
    bindFunctorOutput(m);
    bindFunctorContext(m);
    bindParseResult(m);
    bindFormatResult(m);
    bindResourceInfo(m);
}

}  // namespace kovra::python
