"""The built-in segmenters and functors as Python classes."""
import pytest

import kovra
from kovra import FunctorContext, FunctorOutput
from kovra.interfaces import IFunctor, ISegmenter

SEGMENTERS = ["FilesystemSegmenter", "URISegmenter"]
FUNCTORS = [
    "ConvertLowerCaseFunctor", "ConvertUpperCaseFunctor", "ConvertTitleCaseFunctor",
    "SplitCamelCaseFunctor", "SplitSnakeCaseFunctor", "GlobFunctor", "GlobTagFunctor",
    "LexiconFunctor",
]
CLASSES = [(kovra.segmenters, n, ISegmenter) for n in SEGMENTERS] + \
          [(kovra.functors, n, IFunctor) for n in FUNCTORS]


class TestClasses:
    @pytest.mark.parametrize("module, name, base", CLASSES)
    def test_each_class_derives_directly_from_its_interface(self, module, name, base):
        cls = getattr(module, name)
        assert cls.__bases__ == (base,)
        assert isinstance(cls(), base)
        with pytest.raises(TypeError):
            cls(1)

    def test_no_class_for_the_query_parameter_segmenter_or_split_base(self):
        assert not hasattr(kovra.segmenters, "QueryParamsSegmenter")
        assert not hasattr(kovra.functors, "AbstractSplitPartsFunctor")

    def test_registry_hands_out_instances_of_the_most_derived_class(self):
        registry = kovra.core.Registry("builtins-derived")
        for uid in registry.get_all_functor_uids():
            functor = registry.get_functor(uid)
            assert type(functor).__name__ == uid.rsplit(".", 1)[1]
            assert registry.get_functor(uid) is functor  # one cached instance


class TestOperations:
    @pytest.mark.parametrize("cls, inputs, output", [
        ("ConvertLowerCaseFunctor", ["AbC"], "abc"),
        ("ConvertUpperCaseFunctor", ["AbC"], "ABC"),
        ("ConvertTitleCaseFunctor", ["abc"], "Abc"),
    ])
    def test_case_functors_parse_and_format(self, cls, inputs, output):
        functor = getattr(kovra.functors, cls)()
        parsed = functor.parse(inputs, [FunctorOutput("o")], FunctorContext())
        assert parsed.success and parsed.outputs["o"].value == output
        formatted = functor.format(inputs, FunctorContext())
        assert formatted.success and formatted.output == output

    def test_split_functors(self):
        outputs = [FunctorOutput("first"), FunctorOutput("rest", ["+"])]
        camel = kovra.functors.SplitCamelCaseFunctor().parse(["heroRobotArm"], outputs, FunctorContext())
        assert camel.success and camel.outputs["first"].value == "hero"
        snake = kovra.functors.SplitSnakeCaseFunctor().parse(["hero_robot"], outputs, FunctorContext())
        assert snake.success and snake.outputs["first"].value == "hero"

    def test_segmenters_run_their_core_operations(self):
        fs = kovra.segmenters.FilesystemSegmenter()
        assert fs.split_path("/mnt/prod", "/mnt/prod/a/b") == ["a", "b"]
        assert fs.matches_root("/mnt/prod", "/mnt/prod/a")
        assert not fs.matches_root("/mnt/prod", "/srv/a")
        assert isinstance(fs.path_pattern(), str)
        uri = kovra.segmenters.URISegmenter()
        assert isinstance(uri.join_segments("http://host", ["a", "b"]), str)

    def test_two_glob_functors_keep_separate_caches(self, tmp_path):
        (tmp_path / "b.txt").write_text("")
        context = FunctorContext(None, str(tmp_path), "", None)
        outputs = [FunctorOutput("name")]
        first = kovra.functors.GlobFunctor()
        assert first.parse(["*.txt"], outputs, context).outputs["name"].value == "b.txt"
        (tmp_path / "a.txt").write_text("")
        # The first keeps its listing; a new instance lists the directory again.
        assert first.parse(["*.txt"], outputs, context).outputs["name"].value == "b.txt"
        second = kovra.functors.GlobFunctor()
        assert second.parse(["*.txt"], outputs, context).outputs["name"].value == "a.txt"
