"""The plug-in interfaces as Python classes: trampolines and bound operations."""
import pytest

import kovra
from kovra import FormatResult, FunctorContext, FunctorOutput, ParseResult
from kovra.interfaces import IFunctor, ISegmenter


def pure(name):
    return f'Tried to call pure virtual function "{name}"'


class TestPureVirtual:
    @pytest.mark.parametrize("call, name", [
        (lambda f: f.parse([], [], FunctorContext()), "IFunctor::parse"),
        (lambda f: f.format([], FunctorContext()), "IFunctor::format"),
    ])
    def test_plain_functor(self, call, name):
        with pytest.raises(RuntimeError) as error:
            call(IFunctor())
        assert str(error.value) == pure(name)

    @pytest.mark.parametrize("call, name", [
        (lambda s: s.path_pattern(), "ISegmenter::pathPattern"),
        (lambda s: s.split_path("/r", "/r/a"), "ISegmenter::splitPath"),
        (lambda s: s.join_segments("/r", ["a"]), "ISegmenter::joinSegments"),
        (lambda s: s.matches_root("/r", "/r/a"), "ISegmenter::matchesRoot"),
    ])
    def test_plain_segmenter(self, call, name):
        with pytest.raises(RuntimeError) as error:
            call(ISegmenter())
        assert str(error.value) == pure(name)

    def test_functor_overriding_parse_only(self):
        class Only(IFunctor):
            def parse(self, inputs, outputs, context):
                return ParseResult(success=True, message="mine")

        only = Only()
        assert only.parse([], [], FunctorContext()).message == "mine"
        with pytest.raises(RuntimeError, match="IFunctor::format"):
            only.format([], FunctorContext())

    def test_super_call_does_not_recurse(self):
        class Delegating(IFunctor):
            def parse(self, inputs, outputs, context):
                return super().parse(inputs, outputs, context)

        with pytest.raises(RuntimeError) as error:
            Delegating().parse([], [], FunctorContext())
        assert str(error.value) == pure("IFunctor::parse")

    def test_snake_case_override_is_not_seen_by_the_core(self):
        class Snake(ISegmenter):
            def split_path(self, root_path, path):
                return ["snake"]

        snake = Snake()
        assert snake.split_path("/r", "/r/a") == ["snake"]
        with pytest.raises(RuntimeError) as error:
            ISegmenter.split_path(snake, "/r", "/r/a")
        assert str(error.value) == pure("ISegmenter::splitPath")


class TestCamelCaseOverrides:
    class Camel(ISegmenter):
        def pathPattern(self):
            return "^/r"

        def splitPath(self, root, path):
            return (root, path)  # any sequence of texts

        def joinSegments(self, root, segments):
            assert isinstance(segments, list)
            return root + "|" + "|".join(segments)

        def matchesRoot(self, root, path):
            return path.startswith(root)

    @pytest.mark.parametrize("call, expected", [
        (lambda s: s.path_pattern(), "^/r"),
        (lambda s: s.split_path("/r", "/r/a"), ["/r", "/r/a"]),
        (lambda s: s.join_segments("/r", ("a", "b")), "/r|a|b"),
        (lambda s: s.join_segments(root_path="/r", segments=[]), "/r|"),
        (lambda s: s.matches_root("/r", "/r/a"), True),
        (lambda s: s.matches_root("/r", "/x"), False),
    ])
    def test_snake_case_calls_reach_camel_case_overrides(self, call, expected):
        assert call(self.Camel()) == expected

    def test_only_the_overridden_operation_answers(self):
        class Split(ISegmenter):
            def splitPath(self, root, path):
                return ["one"]

        split = Split()
        assert split.split_path("anything", "at all") == ["one"]
        with pytest.raises(RuntimeError) as error:
            split.path_pattern()
        assert str(error.value) == pure("ISegmenter::pathPattern")

    @pytest.mark.parametrize("answer, expected", [(1, True), (0, False), (None, False), (True, True)])
    def test_matches_root_results_read_as_truth(self, answer, expected):
        class Root(ISegmenter):
            def matchesRoot(self, root, path):
                return answer

        assert Root().matches_root("/r", "/r") is expected

    @pytest.mark.parametrize("name, answer, call", [
        ("matchesRoot", "yes", lambda s: s.matches_root("/r", "/r")),
        ("pathPattern", 5, lambda s: s.path_pattern()),
        ("splitPath", "text", lambda s: s.split_path("/r", "/r")),
        ("joinSegments", None, lambda s: s.join_segments("/r", [])),
    ])
    def test_results_of_the_wrong_type_raise_cast_errors(self, name, answer, call):
        segmenter = type("Wrong", (ISegmenter,), {name: lambda self, *args: answer})()
        with pytest.raises(RuntimeError):
            call(segmenter)

    def test_non_callable_override_raises_type_error(self):
        segmenter = type("Odd", (ISegmenter,), {"pathPattern": 3})()
        with pytest.raises(TypeError):
            segmenter.path_pattern()


class Recorder(IFunctor):
    """Keeps what the core hands to its operations."""

    def __init__(self, result=None):
        super().__init__()
        self.calls = []
        self.result = result

    def parse(self, inputs, outputs, context):
        self.calls.append((inputs, outputs, context))
        return self.result if self.result is not None else ParseResult(success=True)

    def format(self, inputs, context):
        self.calls.append((inputs, context))
        return FormatResult(success=True, output="|".join(map(str, inputs)))


class TestBoundOperations:
    def test_inputs_cross_as_python_values_through_the_trampoline(self):
        recorder = Recorder()
        context = FunctorContext({"k": 1}, "/parent", "seg", None)
        IFunctor.parse(recorder, [None, "x", 7, 2.5, True], (FunctorOutput("o", ["?"]),), context)
        (inputs, outputs, seen), = recorder.calls
        assert inputs == ["", "x", 7, 2.5, True]
        assert [type(v) for v in inputs] == [str, str, int, float, bool]
        assert [(o.name, o.options) for o in outputs] == [("o", ["?"])]
        assert (seen.context["k"], seen.parent, seen.segment) == (1, "/parent", "seg")
        assert seen is not context

    def test_format_through_the_trampoline(self):
        result = IFunctor.format(Recorder(), ["a", 1], FunctorContext())
        assert (result.success, result.output) == (True, "a|1")

    def test_a_returned_result_is_independent_of_the_python_object(self):
        kept = ParseResult(success=True, message="kept")
        result = IFunctor.parse(Recorder(kept), [], [], FunctorContext())
        kept.message = "changed"
        assert result.message == "kept"

    def test_builtin_functor_receives_none_as_empty_text(self):
        upper = kovra.functors.ConvertUpperCaseFunctor()
        result = upper.parse([None, "x"], [FunctorOutput("out")], FunctorContext())
        assert result.success and result.outputs["out"].value == ""
        result = upper.parse(["ab", None], [FunctorOutput("out")], FunctorContext())
        assert result.outputs["out"].value == "AB"

    @pytest.mark.parametrize("call, error", [
        (lambda f: IFunctor.parse(f, ("x",), [], FunctorContext()), TypeError),
        (lambda f: IFunctor.parse(f, [], [], {}), TypeError),
        (lambda f: IFunctor.parse(f, [{}], [], FunctorContext()), RuntimeError),
        (lambda f: IFunctor.parse(f, [2 ** 40], [], FunctorContext()), RuntimeError),
        (lambda f: IFunctor.format(f, "x", FunctorContext()), TypeError),
    ])
    def test_wrong_arguments_raise_before_anything_runs(self, call, error):
        recorder = Recorder()
        with pytest.raises(error):
            call(recorder)
        assert recorder.calls == []

    def test_tuple_of_outputs_is_accepted(self):
        result = kovra.functors.ConvertLowerCaseFunctor().parse(
            ["AB"], (FunctorOutput("a"), FunctorOutput("b")), FunctorContext())
        assert {k: v.value for k, v in result.outputs.items()} == {"a": "ab", "b": "ab"}

    def test_keywords_name_the_arguments(self):
        result = kovra.functors.ConvertTitleCaseFunctor().format(inputs=["ab"], context=FunctorContext())
        assert result.output == "Ab"

    def test_python_exception_reaches_the_python_caller_unchanged(self):
        class Failing(IFunctor):
            def parse(self, inputs, outputs, context):
                raise KeyError("missing")

        with pytest.raises(KeyError, match="missing"):
            IFunctor.parse(Failing(), [], [], FunctorContext())

    @pytest.mark.parametrize("answer", [None, "text", FormatResult()])
    def test_wrong_result_type_raises_runtime_error(self, answer):
        functor = type("Wrong", (IFunctor,), {"parse": lambda self, *args: answer,
                                              "format": lambda self, *args: answer})()
        with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type .* 'kovra::ParseResult'"):
            IFunctor.parse(functor, [], [], FunctorContext())
        if not isinstance(answer, FormatResult):
            with pytest.raises(RuntimeError, match="'kovra::FormatResult'"):
                IFunctor.format(functor, [], FunctorContext())

    def test_docstrings(self):
        assert IFunctor.parse.__doc__.splitlines()[-1] == \
            "Execute parse operation: parse input and produce named outputs."
        assert ISegmenter.matches_root.__doc__.splitlines()[-1] == \
            "Check if path matches a root filter pattern."
