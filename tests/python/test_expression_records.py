import gc

import pytest

from kovra import (ExpressionInput, ExpressionMode, ExternalResource, FunctorOutput,
                   KovraExpression, KovraExpressionGraph, KovraFunctorInfo)


def expression_fields(expr):
    return (expr.raw, expr.functor_name, expr.inputs, expr.outputs, expr.functor_info,
            expr.functor_outputs, expr.mode, expr.warnings)


class TestExpressionInput:
    @pytest.mark.parametrize("value", [True, False, 1, 1.5, "text"])
    def test_value_keeps_its_type(self, value):
        read = ExpressionInput(value=value).value
        assert read == value and type(read) is type(value)

    @pytest.mark.parametrize("value", [None, 2**31, [1], (1,)])
    def test_value_refused(self, value):
        with pytest.raises(RuntimeError):
            ExpressionInput(value=value)
        item = ExpressionInput(value="kept")
        with pytest.raises(RuntimeError):
            item.value = value
        assert item.value == "kept"

    def test_defaults_and_keywords(self):
        item = ExpressionInput()
        assert (item.raw, item.value, item.is_dynamic) == ("", "", False)
        item = ExpressionInput(raw=b"{a}", is_dynamic=1, other=3)
        assert (item.raw, item.is_dynamic) == ("{a}", True)
        with pytest.raises(RuntimeError):
            ExpressionInput(is_dynamic="yes")
        with pytest.raises(TypeError):
            ExpressionInput("raw")


class TestKovraExpression:
    def test_default_forms_agree(self):
        explicit = KovraExpression("", [], [], None, [], ExpressionMode.Parse)
        assert expression_fields(KovraExpression()) == expression_fields(explicit) == \
            ("", "", [], [], None, [], ExpressionMode.Parse, [])

    def test_functor_info(self):
        info = KovraFunctorInfo(name="lower", aliases=["lc"])
        expr = KovraExpression(functor_info=info)
        read = expr.functor_info
        assert read is not info and (read.name, read.aliases) == ("lower", ["lc"])
        read.name = "changed"
        assert expr.functor_info.name == "lower"
        expr.functor_info = None
        assert expr.functor_info is None
        for bad in (ExternalResource(), "lower"):
            with pytest.raises(RuntimeError):
                KovraExpression(functor_info=bad)
            with pytest.raises(RuntimeError):
                expr.functor_info = bad
        assert expr.functor_info is None

    def test_lists_read_as_copies(self):
        expr = KovraExpression("upper({a})", [ExpressionInput(raw="{a}")], ["b"],
                               functor_outputs=[FunctorOutput("b")])
        inputs = expr.inputs
        inputs.append(ExpressionInput(raw="x"))
        assert len(expr.inputs) == 1
        expr.inputs = inputs
        assert [i.raw for i in expr.inputs] == ["{a}", "x"]

    def test_elements_outlive_replacement(self):
        expr = KovraExpression(inputs=[ExpressionInput(raw="first")],
                               functor_outputs=[FunctorOutput("out", ["?"])])
        held_input, held_output = expr.inputs[0], expr.functor_outputs[0]
        expr.inputs, expr.functor_outputs = [], []
        del expr
        gc.collect()
        assert held_input.raw == "first" and held_output.options == ["?"]

    @pytest.mark.parametrize("kwargs", [{"functor_name": "f"}, {"warnings": []},
                                        {"mode": 1}, {"inputs": ["x"]}])
    def test_constructor_refuses(self, kwargs):
        with pytest.raises(TypeError):
            KovraExpression(**kwargs)

    def test_attribute_types(self):
        expr = KovraExpression()
        old_mode = expr.mode
        expr.mode = ExpressionMode.Format
        assert old_mode == ExpressionMode.Parse
        expr.warnings = ["w"]
        with pytest.raises(TypeError):
            expr.mode = 0
        assert (expr.mode, expr.warnings) == (ExpressionMode.Format, ["w"])


class TestKovraExpressionGraph:
    def test_connections_roundtrip(self):
        graph = KovraExpressionGraph(connections={(1, 0): (2, 1), (0, 0): (1, 0)})
        conns = graph.connections
        assert conns == {(0, 0): (1, 0), (1, 0): (2, 1)}
        assert list(conns) == [(0, 0), (1, 0)]
        conns[(5, 5)] = (6, 6)
        assert len(graph.connections) == 2
        graph.connections = {(0, 1): [3, 4]}
        assert graph.connections == {(0, 1): (3, 4)}

    @pytest.mark.parametrize("connections", [{0: (1, 0)}, {(0, 0): (1, "a")}, {(0, 0, 0): (1, 0)}])
    def test_bad_connections(self, connections):
        with pytest.raises(TypeError):
            KovraExpressionGraph(connections=connections)

    def test_fields_and_copies(self):
        graph = KovraExpressionGraph([KovraExpression("lower({a})")], ["a"], ["b"],
                                     mode=ExpressionMode.Format)
        assert (graph.inputs, graph.outputs, graph.mode) == (["a"], ["b"], ExpressionMode.Format)
        held = graph.expressions[0]
        graph.expressions = []
        assert held.raw == "lower({a})" and graph.expressions == []
        graph.inputs.append("z")
        assert graph.inputs == ["a"]

    def test_no_foreign_attributes(self):
        for obj in (ExpressionInput(), KovraExpression(), KovraExpressionGraph()):
            with pytest.raises(AttributeError):
                obj.extra = 1
