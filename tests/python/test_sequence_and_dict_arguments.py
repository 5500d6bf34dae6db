"""Lists are taken from sequences and maps from dicts only: a set, a generator or
a mapping that is not a dict has no order of the caller's, so the field would
differ from run to run. A list or tuple (and a dict or dict subclass) is still
taken, in its order."""
import collections
import types

import pytest

import kovra
from kovra import (ExpressionInput, FormatResult, FunctorContext, FunctorOutput, KovraConfig,
                   KovraExpression, KovraExpressionGraph, KovraFunctorInfo, KovraSchema,
                   KovraSchemaInfo, KovraSegment, Target)
from kovra.core import ExpressionEvaluator, ExpressionParser, Registry
from kovra.interfaces import ISegmenter


def generator(*items):
    return (item for item in items)


def proxy(mapping):
    return types.MappingProxyType(mapping)


SEGMENT = KovraSegment()  # kept alive: segments in lists are shared handles
INPUT = ExpressionInput()
OUTPUT = FunctorOutput("o")
EXPRESSION = KovraExpression()
TARGET = Target()

# (factory, attribute, a value it takes, what reads back, values it refuses)
SETTERS = [
    (KovraSchemaInfo, "functor_uids", ("a", "b"), ["a", "b"], [{"a"}, generator("a"), {"a": 1}.keys()]),
    (KovraSchemaInfo, "functor_aliases", collections.OrderedDict(a="b"), {"a": "b"},
     [proxy({"a": "b"}), collections.UserDict(a="b")]),
    (KovraSchemaInfo, "endpoints", {"e": ("a", "b")}, {"e": ["a", "b"]},
     [{"e": {"a"}}, {"e": generator("a")}, proxy({"e": ["a"]})]),
    (FormatResult, "matches", ("x", "y"), ["x", "y"], [{"x"}, generator("x")]),
    (lambda: FunctorOutput("o"), "options", ("?",), ["?"], [{"?"}, frozenset("?")]),
    (KovraFunctorInfo, "aliases", ("l",), ["l"], [{"l"}, generator("l")]),
    (KovraExpression, "outputs", ("a",), ["a"], [{"a"}, generator("a")]),
    (KovraExpression, "warnings", ("w",), ["w"], [{"w"}]),
    (KovraExpression, "inputs", (INPUT,), None, [{INPUT}, generator(INPUT)]),
    (KovraExpression, "functor_outputs", (OUTPUT,), None, [{OUTPUT}]),
    (KovraExpressionGraph, "expressions", (EXPRESSION,), None, [{EXPRESSION}]),
    (KovraExpressionGraph, "inputs", ("a",), ["a"], [{"a"}]),
    (KovraExpressionGraph, "outputs", ("a",), ["a"], [generator("a")]),
    (KovraExpressionGraph, "connections", {(0, 0): (1, 0)}, {(0, 0): (1, 0)},
     [proxy({(0, 0): (1, 0)})]),
    (KovraSegment, "format_update_keys", ("k",), ["k"], [{"k"}, generator("k")]),
    (KovraSegment, "branch_endpoints", {"b": "e"}, {"b": "e"}, [proxy({"b": "e"})]),
    (KovraSegment, "partitions", (SEGMENT,), [SEGMENT], [{SEGMENT}, generator(SEGMENT)]),
    (KovraSegment, "branches", {"": (SEGMENT,)}, {"": [SEGMENT]},
     [{"": {SEGMENT}}, proxy({"": [SEGMENT]})]),
    (KovraSegment, "targets", collections.OrderedDict(t=TARGET), None, [proxy({"t": TARGET})]),
    (KovraSchema, "root_segments", (SEGMENT,), [SEGMENT], [{SEGMENT}, generator(SEGMENT)]),
]


def setter_cases():
    for factory, attribute, good, read, bad_values in SETTERS:
        for bad in bad_values:
            yield pytest.param(factory, attribute, good, read, bad,
                               id=f"{attribute}-{type(bad).__name__}")


def evaluator():
    return ExpressionEvaluator(Registry("strict-casts"))


class SplitToSet(ISegmenter):
    def splitPath(self, root, path):  # noqa: N802 - the core's name
        return {"a", "b"}


# Calls that take a sequence or dict argument, given one that is neither.
CALLS = [
    ("FunctorOutput(options=set)", lambda: FunctorOutput("o", {"?"}), TypeError),
    ("KovraExpression(outputs=set)", lambda: KovraExpression(outputs={"a"}), TypeError),
    ("KovraExpression(inputs=generator)", lambda: KovraExpression(inputs=generator(INPUT)), TypeError),
    ("KovraExpressionGraph(inputs=set)", lambda: KovraExpressionGraph(inputs={"a"}), TypeError),
    ("KovraExpressionGraph(connections=proxy)",
     lambda: KovraExpressionGraph(connections=proxy({(0, 0): (1, 0)})), TypeError),
    ("FormatResult(matches=set)", lambda: FormatResult(matches={"a"}), RuntimeError),
    ("KovraFunctorInfo(aliases=generator)", lambda: KovraFunctorInfo(aliases=generator("a")), RuntimeError),
    ("parse_expressions(set)", lambda: ExpressionParser(Registry()).parse_expressions({"{lower(a)}"}),
     TypeError),
    ("evaluate_parse_expression(set)", lambda: evaluator().evaluate_parse_expression(
        KovraExpression(), {"a"}, FunctorContext(), KovraConfig()), TypeError),
    ("evaluate_format_expression(generator)", lambda: evaluator().evaluate_format_expression(
        KovraExpression(), generator("a"), FunctorContext(), KovraConfig()), TypeError),
    ("join_segments(generator)", lambda: kovra.segmenters.FilesystemSegmenter().join_segments(
        "/r", generator("a", "b")), TypeError),
    ("IFunctor.parse(outputs=set)", lambda: kovra.functors.ConvertLowerCaseFunctor().parse(
        ["a"], {OUTPUT}, FunctorContext()), TypeError),
    ("splitPath returning a set", lambda: SplitToSet().split_path("/r", "/r/a/b"), RuntimeError),
]


class TestSequencesAndDictsOnlyMendedFaults:
    @pytest.mark.parametrize("factory, attribute, good, read, bad", list(setter_cases()))
    def test_a_setter_refuses_what_is_not_a_sequence_or_dict(self, factory, attribute, good, read, bad):
        record = factory()
        setattr(record, attribute, good)
        before = getattr(record, attribute)
        if read is not None:
            assert before == read
        with pytest.raises(TypeError):
            setattr(record, attribute, bad)
        after = getattr(record, attribute)
        assert len(after) == len(before)
        if read is not None:
            assert after == read

    @pytest.mark.parametrize("name, call, error", CALLS, ids=[name for name, _, _ in CALLS])
    def test_an_argument_refuses_what_is_not_a_sequence_or_dict(self, name, call, error):
        with pytest.raises(error):
            call()

    def test_sequences_and_dicts_are_still_taken_in_order(self):
        assert FunctorOutput("o", ("+", "?")).options == ["+", "?"]
        assert KovraExpression(outputs=("b", "a")).outputs == ["b", "a"]
        assert FormatResult(matches=("y", "x")).matches == ["y", "x"]
        assert KovraFunctorInfo(aliases=["b", "a"]).aliases == ["b", "a"]
        assert kovra.segmenters.FilesystemSegmenter().join_segments("/r", ("a", "b")) == \
            kovra.segmenters.FilesystemSegmenter().join_segments("/r", ["a", "b"])
        graph = ExpressionParser(Registry()).parse_expressions(("{lower(a)}",))
        assert len(graph.expressions) == 1
        result = evaluator().evaluate_format_expression(
            KovraExpression(), ("a",), FunctorContext(), KovraConfig())
        assert isinstance(result, FormatResult)
