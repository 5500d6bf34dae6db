/*
 * Exposes the expression records to Python: an input, a single expression, and a graph of
 * expressions with its connections. Constructors take keyword arguments with empty defaults, and
 * list fields are set through Strict wrappers, so a whole new list replaces the old one. List and
 * enumeration getters hand out copies. functor_info maps between None and an empty optional in
 * both directions, through functorInfoFromPy.
 */
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <pybind11/stl.h>

#include <kovra/core/records.h>

#include "bindings.h"
#include "conversions.h"
#include "strict_casts.h"

namespace kovra::python {

namespace {

using Connections = std::map<std::pair<int, int>, std::pair<int, int>>;

std::optional<KovraFunctorInfo> functorInfoFromPy(const py::object& object) {
    if (object.is_none()) return std::nullopt;
    // Any non-None object must cast to KovraFunctorInfo, or pybind11 raises its cast error.
    return object.cast<KovraFunctorInfo>();
}

void bindExpressionInput(py::module_& m) {
    py::class_<ExpressionInput>(m, "ExpressionInput")
        .def(py::init<>())
        .def(py::init([](const py::kwargs& kwargs) {
            ExpressionInput input;
            if (kwargs.contains("raw")) input.raw = loadString(kwargs["raw"]);
            if (kwargs.contains("value")) input.value = pyToInputValue(kwargs["value"]);
            if (kwargs.contains("is_dynamic")) input.is_dynamic = kwargs["is_dynamic"].cast<bool>();
            return input;
        }))
        .def_readwrite("raw", &ExpressionInput::raw)
        .def_property(
            "value", [](const ExpressionInput& input) { return input.value; },
            [](ExpressionInput& input, const py::object& value) {
                // The setter converts through pyToInputValue, as the keyword constructor does, so
                // both ways of setting the value accept the same inputs.
                input.value = pyToInputValue(value);
            })
        .def_readwrite("is_dynamic", &ExpressionInput::is_dynamic);
}

// List fields read as copies: an element handed out must not point into a
// vector that a later assignment replaces. Enumeration fields read as values
// too, so that a mode read earlier does not change with the field.
void bindKovraExpression(py::module_& m) {
    // The class object is kept in a variable so that defStrictReadwrite can add properties to it
    // between chained calls.
    py::class_<KovraExpression> cls(m, "KovraExpression");
    cls.def(py::init<>())
        .def(py::init([](std::string raw, Strict<std::vector<ExpressionInput>> inputs,
                         Strict<std::vector<std::string>> outputs, const py::object& functor_info,
                         Strict<std::vector<FunctorOutput>> functor_outputs, ExpressionMode mode) {
                 KovraExpression expression;
                 expression.raw = std::move(raw);
                 expression.inputs = std::move(inputs.value);
                 expression.outputs = std::move(outputs.value);
                 // functor_info is taken as a plain object so that None, its default, can stand
                 // for no functor info.
                 expression.functor_info = functorInfoFromPy(functor_info);
                 expression.functor_outputs = std::move(functor_outputs.value);
                 expression.mode = mode;
                 return expression;
             }),
             py::arg("raw") = "", py::arg("inputs") = std::vector<ExpressionInput>{},
             py::arg("outputs") = std::vector<std::string>{}, py::arg("functor_info") = py::none(),
             py::arg("functor_outputs") = std::vector<FunctorOutput>{},
             py::arg("mode") = ExpressionMode::Parse)
        .def_readwrite("raw", &KovraExpression::raw)
        .def_readwrite("functor_name", &KovraExpression::functor_name)
        .def_property(
            "inputs", [](const KovraExpression& expression) { return expression.inputs; },
            [](KovraExpression& expression, Strict<std::vector<ExpressionInput>> inputs) {
                expression.inputs = std::move(inputs.value);
            });
    defStrictReadwrite(cls, "outputs", &KovraExpression::outputs)
        .def_property(
            "functor_info",
            [](const KovraExpression& expression) -> py::object {
                if (!expression.functor_info) return py::none();
                // A stored value is cast out as a copy, so changing the returned object does not
                // change the expression.
                return py::cast(*expression.functor_info);
            },
            [](KovraExpression& expression, const py::object& value) {
                expression.functor_info = functorInfoFromPy(value);
            })
        .def_property(
            "functor_outputs",
            [](const KovraExpression& expression) { return expression.functor_outputs; },
            [](KovraExpression& expression, Strict<std::vector<FunctorOutput>> outputs) {
                expression.functor_outputs = std::move(outputs.value);
            })
        .def_property(
            "mode", [](const KovraExpression& expression) { return expression.mode; },
            [](KovraExpression& expression, ExpressionMode mode) { expression.mode = mode; });
    defStrictReadwrite(cls, "warnings", &KovraExpression::warnings);
}

void bindKovraExpressionGraph(py::module_& m) {
    py::class_<KovraExpressionGraph> cls(m, "KovraExpressionGraph");
    cls.def(py::init<>())
        .def(py::init([](Strict<std::vector<KovraExpression>> expressions,
                         Strict<std::vector<std::string>> inputs, Strict<std::vector<std::string>> outputs,
                         Strict<Connections> connections, ExpressionMode mode) {
                 // Aggregate initialisation fills fields in declaration order, so expressions,
                 // inputs, outputs, connections and mode must match the order of the record's
                 // members.
                 return KovraExpressionGraph{std::move(expressions.value), std::move(inputs.value),
                                             std::move(outputs.value), std::move(connections.value), mode};
             }),
             py::arg("expressions") = std::vector<KovraExpression>{},
             py::arg("inputs") = std::vector<std::string>{},
             py::arg("outputs") = std::vector<std::string>{},
             py::arg("connections") = Connections{}, py::arg("mode") = ExpressionMode::Parse)
        .def_property(
            "expressions", [](const KovraExpressionGraph& graph) { return graph.expressions; },
            [](KovraExpressionGraph& graph, Strict<std::vector<KovraExpression>> expressions) {
                graph.expressions = std::move(expressions.value);
            });
    defStrictReadwrite(cls, "inputs", &KovraExpressionGraph::inputs);
    defStrictReadwrite(cls, "outputs", &KovraExpressionGraph::outputs);
    // connections maps one pair of integers to another, and it is likewise set only as a whole.
    defStrictReadwrite(cls, "connections", &KovraExpressionGraph::connections)
        .def_property(
            "mode", [](const KovraExpressionGraph& graph) { return graph.mode; },
            [](KovraExpressionGraph& graph, ExpressionMode mode) { graph.mode = mode; });
}

}  // namespace

// Inputs are bound before expressions and expressions before graphs, so each constructor's element
// type is already a registered Python class when it is defined.
void bindExpressionRecords(py::module_& m) {
    bindExpressionInput(m);
    bindKovraExpression(m);
    bindKovraExpressionGraph(m);
}

}  // namespace kovra::python
