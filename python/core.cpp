/*
 * Exposes the core's registry, expression parser, expression evaluator and schema loader to
 * Python. Each binding converts its Python arguments while the interpreter lock is held, runs the
 * core call through withoutLock, and converts the result afterwards. The parser, evaluator and
 * loader each hold a reference to a Registry, so their constructors keep the Python registry
 * object alive for as long as they live. jsonToPy turns the loader's merged schema documents into
 * plain Python values for the `_available_schemas` property, and bindCore registers functor
 * interrupts before any class is bound.
 */
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>
#include <pybind11/stl.h>

#include <kovra/core/registry.h>
#include <kovra/expressions/expression_evaluator.h>
#include <kovra/expressions/expression_parser.h>
#include <kovra/loader/file_schema_loader.h>

#include "bindings.h"
#include "conversions.h"
#include "fs_text.h"
#include "interpreter_lock.h"
#include "python_functor.h"
#include "strict_casts.h"

namespace kovra::python {

namespace {

using core::ExpressionEvaluator;
using core::ExpressionParser;
using core::FileSchemaLoader;
using core::Registry;

// Core calls that may wait for a lock of the core (or run Python functors on
// this thread, which take the interpreter lock themselves) run without the
// interpreter lock, so that a thread waiting for the core never holds it.
// Arguments are converted before, results after; records read by the core
// are copies, as Python code may change the originals meanwhile.
template <class Call>
decltype(auto) withoutLock(Call&& call) {
    // decltype(auto) keeps the call's exact return type, so a lambda that returns Registry& (as
    // `instance` does) passes the reference through instead of a copy.
    return withoutInterpreterLock(std::forward<Call>(call));
}

// Bounds the nesting of a document converted by recursion.
class RecursionGuard {
public:
    // One guard is held per array or object level, and scalars take none, so only the depth of
    // nesting counts toward the interpreter's recursion limit.
    RecursionGuard() {
        // A nonzero return means the limit was passed and a RecursionError is already set;
        // throwing drops the partly built list or dict before it reaches the caller.
        if (Py_EnterRecursiveCall(" while converting a schema document")) throw py::error_already_set();
    }
    // A constructor that throws never reaches this destructor, so each leave matches exactly one
    // successful enter.
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
    // A copy would leave the recursion count twice for a single enter.
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

// A document as Python objects. Integers keep their whole value, whatever
// their size, so that a document with large numbers can still be read.
py::object jsonToPy(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue: return py::none();
        // Signed values go through the widest signed type and unsigned ones through the widest
        // unsigned type, so a value such as 2^64-1 stays exact instead of wrapping to -1.
        case Json::intValue: return py::int_(static_cast<long long>(value.asLargestInt()));
        case Json::uintValue: return py::int_(static_cast<unsigned long long>(value.asLargestUInt()));
        case Json::realValue: return py::float_(value.asDouble());
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            // The string is read as a begin and end pair rather than as a C string, so a text with
            // an embedded zero byte is not cut short.
            value.getString(&begin, &end);
            return py::str(begin, static_cast<std::size_t>(end - begin));
        }
        case Json::booleanValue: return py::bool_(value.asBool());
        case Json::arrayValue: {
            RecursionGuard guard;
            // The list is created at its final length and each slot is filled once.
            // PyList_SET_ITEM takes over the reference, which is why the element is released from
            // its holder.
            py::list list(value.size());
            Py_ssize_t index = 0;
            for (const auto& element : value)
                PyList_SET_ITEM(list.ptr(), index++, jsonToPy(element).release().ptr());
            return std::move(list);
        }
        case Json::objectValue: {
            RecursionGuard guard;
            py::dict dict;
            // Members come in name order, byte by byte.
            for (auto member = value.begin(); member != value.end(); ++member)
                dict[py::str(member.name())] = jsonToPy(*member);
            return std::move(dict);
        }
    }
    // Reached only for a value type that none of the cases handle, which then reads as None.
    return py::none();
}

// Maps each available uid to a dict that holds "merged_data" only when the loader has a merged
// document for it; a uid without one maps to an empty dict. This runs with the interpreter lock
// held, because the conversion builds Python objects.
py::dict availableSchemas(const FileSchemaLoader& loader) {
    py::dict result;
    for (const auto& uid : loader.availableSchema()) {
        py::dict entry;
        if (const Json::Value* document = loader.getMergedDoc(uid)) entry["merged_data"] = jsonToPy(*document);
        result[py::str(uid)] = std::move(entry);
    }
    return result;
}

std::optional<std::string> optionalText(py::handle object) {
    // None means no filter on that criterion. Any other value must be str, bytes or bytearray, or
    // the load raises its cast error.
    if (object.is_none()) return std::nullopt;
    return loadString(object);
}

// Aliases as the parser keeps them: the value converted before the key, a
// later equal key replacing the earlier entry.
std::map<std::string, std::string> aliasMap(const py::dict& aliases) {
    std::map<std::string, std::string> map;
    // Keys that differ in Python but load to the same text collapse into one entry. For example,
    // {"a": "x", b"a": "y"} gives a→y, because the later key in dict order wins.
    for (auto [key, value] : aliases) {
        std::string text = loadString(value);
        map.insert_or_assign(loadString(key), std::move(text));
    }
    return map;
}

// A format expression run alone, its inputs taken from the context.
FormatResult formatFromContext(ExpressionEvaluator& evaluator, const KovraExpression& expression,
                               const FunctorContext& context, const KovraConfig& config) {
    // The graph has one expression and the single output name "output" in Format mode; the result
    // is looked up under that name alone.
    KovraExpressionGraph graph;
    graph.expressions.push_back(expression);
    graph.outputs.push_back("output");
    graph.mode = ExpressionMode::Format;
    ParseResult evaluated = evaluator.evaluateGraph(graph, context, config);

    FormatResult result;
    if (!evaluated.success) {
        // On failure, only the evaluator's message is carried over, and no output is set.
        result.message = std::move(evaluated.message);
        return result;
    }
    if (auto output = evaluated.outputs.find("output"); output != evaluated.outputs.end()) {
        // The pointer form of any_cast yields null for any type other than std::string, so a
        // non-text output is reported the same way as a missing one.
        if (auto* text = std::any_cast<std::string>(&output->second.value)) {
            result.success = true;
            result.message = "Success";
            result.output = std::move(*text);
            return result;
        }
    }
    result.message = "No output produced";
    return result;
}

void bindRegistry(py::module_& m) {
    // dynamic_attr lets Python code attach its own attributes to a Registry object.
    py::class_<Registry>(m, "Registry", py::dynamic_attr())
        .def(py::init<const std::string&>(), py::arg("name") = "default")
        .def_static(
            "instance",
            [](const std::string& key) -> Registry& {
                // The reference policy hands Python a view of the shared instance, so Python never
                // owns or deletes it.
                return withoutLock([&]() -> Registry& { return Registry::instance(key); });
            },
            py::arg("key") = "kovra", py::return_value_policy::reference,
            "Get or create a singleton instance of the registry.")
        .def("name", &Registry::name, "Get the registry name.")
        .def(
            "register_functor",
            [](Registry& self, const KovraFunctorInfo& info, py::object functor) {
                // The metadata is copied and the factory is built while the lock is held, because
                // the factory wraps a Python object. Only the registration runs unlocked.
                KovraFunctorInfo metadata = info;
                FunctorFactory factory = pythonFunctorFactory(std::move(functor));
                withoutLock([&] { self.registerFunctor(metadata, std::move(factory)); });
            },
            py::arg("info"), py::arg("functor"), "Register a functor with its metadata and instance.")
        .def(
            "register_functor",
            [](Registry& self, const KovraFunctorInfo& info) {
                KovraFunctorInfo metadata = info;
                // An empty factory registers the metadata without a callable instance.
                withoutLock([&] { self.registerFunctor(metadata, FunctorFactory()); });
            },
            py::arg("info"), "Register functor metadata without an instance.")
        .def("get_functor_info", &Unlocked<&Registry::getFunctorInfo>::call, py::arg("name"),
             "Get functor info by name, alias, or UID.")
        .def("get_functor", &Unlocked<&Registry::getFunctor>::call, py::arg("uid"),
             "Get functor instance by UID.")
        .def("get_all_functor_uids", &Unlocked<&Registry::getAllFunctorUids>::call,
             "Get all registered functor UIDs.")
        .def(
            "register_schema",
            [](Registry& self, const KovraSchemaInfo& info) {
                KovraSchemaInfo metadata = info;
                withoutLock([&] { self.registerSchema(metadata); });
            },
            py::arg("info"), "Register a schema with its metadata.")
        .def("get_schema_info", &Unlocked<&Registry::getSchemaInfo>::call, py::arg("uid"),
             "Get schema info by UID.")
        .def("get_segmenter_info", &Unlocked<&Registry::getSegmenterInfo>::call, py::arg("name"),
             "Get segmenter info by name or UID.")
        .def("get_schema", &Unlocked<&Registry::getSchema>::call, py::arg("uid"), "Get cached schema by UID.")
        .def("clear", &Unlocked<&Registry::clear>::call, "Clear all registered components and caches.")
        .def("clear_cache", &Unlocked<&Registry::clearCache>::call,
             "Clear only caches, keeping registrations.");
}

void bindExpressionParser(py::module_& m) {
    py::class_<ExpressionParser>(m, "ExpressionParser")
        .def(py::init([](Registry& registry, const py::dict& aliases) {
                 // The aliases are converted before construction, with the lock held.
                 // keep_alive<1, 2> keeps the registry alive while the parser holds its reference
                 // to it.
                 return std::make_unique<ExpressionParser>(registry, aliasMap(aliases));
             }),
             py::arg("registry"), py::arg("aliases") = py::dict(), py::keep_alive<1, 2>())
        .def_property_readonly(
            "_registry",
            py::cpp_function([](ExpressionParser& self) -> Registry& { return self.registry; },
                             py::return_value_policy::reference))
        .def(
            "parse_expressions",
            [](ExpressionParser& self, const Strict<std::vector<std::string>>& expressions) {
                // Parsing runs without the interpreter lock, so a parse that waits on a core lock
                // does not block other Python threads.
                return withoutLock([&] { return self.parseExpressions(expressions.value); });
            },
            py::arg("expressions"), "Parse a list of expression strings into an expression graph.");
}

void bindExpressionEvaluator(py::module_& m) {
    py::class_<ExpressionEvaluator>(m, "ExpressionEvaluator")
        .def(py::init<Registry&>(), py::arg("registry"), py::keep_alive<1, 2>())
        .def_property_readonly(
            "_registry",
            py::cpp_function([](ExpressionEvaluator& self) -> Registry& { return self.registry; },
                             py::return_value_policy::reference))
        .def(
            "evaluate_graph",
            [](ExpressionEvaluator& self, const KovraExpressionGraph& graph, const FunctorContext& context,
               const KovraConfig& config) {
                // The init-captures copy graph, context and config when the lambda is built, which
                // is still under the lock, so the core reads copies that Python code cannot change
                // meanwhile.
                return withoutLock([&, graph = graph, context = context, config = config] {
                    return self.evaluateGraph(graph, context, config);
                });
            },
            py::arg("graph"), py::arg("context"), py::arg("config"),
            "Evaluate an expression graph using dependency resolution.")
        .def(
            "evaluate_parse_expression",
            [](ExpressionEvaluator& self, const KovraExpression& expression, Strict<std::vector<FsInputValue>> given,
               const FunctorContext& context, const KovraConfig& config) {
                // The inputs are converted from their Python form before the lock is dropped.
                const std::vector<InputValue> inputs = inputValues(std::move(given.value));
                return withoutLock([&, expression = expression, context = context, config = config] {
                    return self.evaluateParseExpression(expression, inputs, context, config);
                });
            },
            py::arg("expression"), py::arg("inputs"), py::arg("context"), py::arg("config"),
            "Evaluate a parse expression.")
        .def(
            "evaluate_format_expression",
            [](ExpressionEvaluator& self, const KovraExpression& expression, Strict<std::vector<FsInputValue>> given,
               const FunctorContext& context, const KovraConfig& config) {
                const std::vector<InputValue> inputs = inputValues(std::move(given.value));
                return withoutLock([&, expression = expression, context = context, config = config] {
                    return self.evaluateFormatExpression(expression, inputs, context, config);
                });
            },
            py::arg("expression"), py::arg("inputs"), py::arg("context"), py::arg("config"),
            "Evaluate a format expression.")
        .def(
            "evaluate_format_expression",
            [](ExpressionEvaluator& self, const KovraExpression& expression, const FunctorContext& context,
               const KovraConfig& config) {
                // pybind11 tries overloads in the order they are registered. A call with four
                // arguments matches the earlier overload, and one with expression, context and
                // config matches this one.
                return withoutLock([&, expression = expression, context = context, config = config] {
                    return formatFromContext(self, expression, context, config);
                });
            },
            py::arg("expression"), py::arg("context"), py::arg("config"),
            "Evaluate a format expression with inputs resolved from context.");
}

void bindFileSchemaLoader(py::module_& m) {
    py::class_<FileSchemaLoader>(m, "FileSchemaLoader")
        .def(py::init<Registry&>(), py::arg("registry"), py::keep_alive<1, 2>())
        .def("preload", &Unlocked<&FileSchemaLoader::preload>::call,
             "Preload all .kovra files from KOVRA_SCHEMA_PATH.")
        .def(
            "match",
            [](FileSchemaLoader& self, py::handle uid_pattern, py::handle path, py::handle context) {
                auto uid_text = optionalText(uid_pattern);
                auto path_text = optionalText(path);
                std::optional<AnyMap> filter;
                // A None context gives no filter at all. Any other object is converted to a copied
                // map under the lock.
                if (!context.is_none()) filter = boxDataFromObject(context);
                return withoutLock([&] { return self.match(uid_text, path_text, filter); });
            },
            py::arg("uid_pattern") = py::none(), py::arg("path") = py::none(), py::arg("context") = py::none(),
            "Match schemas by UID pattern, path, or context.")
        .def("load_info", &Unlocked<&FileSchemaLoader::loadInfo>::call, py::arg("uid"),
             "Load schema info by UID.")
        .def("load_schema", &Unlocked<&FileSchemaLoader::loadSchema>::call, py::arg("uid"),
             "Load a full Kovra schema by UID.")
        .def("available_schema", &Unlocked<&FileSchemaLoader::availableSchema>::call,
             "Return a list of all available schema UIDs.")
        .def_property_readonly("_available_schemas", &availableSchemas,
                               "Internal: available schemas with merged data.");
}

}  // namespace

void bindCore(py::module_& m) {
    // What a Python functor registered here raises to end a call reaches the caller.
    registerFunctorInterrupts();
    // Registry is bound first, so the classes whose constructors take Registry& are defined after
    // its Python type exists and their signatures can name it.
    bindRegistry(m);
    bindExpressionParser(m);
    bindExpressionEvaluator(m);
    bindFileSchemaLoader(m);
}

}  // namespace kovra::python
