"""The built-in segmenters and functors as Python classes."""
import pytest

import kovra
from kovra import FunctorContext, FunctorOutput, GenericResolver, ResolverStatus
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


GLOB_TAG_SCHEMA = """{
  uid: "takes",
  root_path: "%s",
  segmenter: "FilesystemSegmenter",
  paths: {
    file: {
      pattern: "shot_v(\\\\d{3})\\\\.exr",
      endpoint: "file",
      targets: { version: { group: 1, type: "int" } },
      parse: {
        expressions: ["$glob_tag(shot_v%%TAG%%.exr) -> newest:name, newest_version:version"],
        targets: { newest: "newest", newest_version: "newest_version" },
      },
      format: "$glob_tag(shot_v%%TAG%%.exr, {version})",
    },
  },
}
"""


class TestGlobTagUnreadableEntryMendedFaults:
    """A link that loops on itself among the files of a version family is passed over."""

    @pytest.fixture
    def takes(self, tmp_path, monkeypatch):
        takes = tmp_path / "takes"
        takes.mkdir()
        for name in ("shot_v001.exr", "shot_v002.exr", ".shot_v002.approved"):
            (takes / name).write_text("")
        (takes / "shot_v009.exr").symlink_to(takes / "shot_v009.exr")
        schemas = tmp_path / "schemas"
        schemas.mkdir()
        (schemas / "takes.kovra").write_text(GLOB_TAG_SCHEMA % takes)
        monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(schemas))
        return takes

    def test_the_functor_reads_and_writes_the_rest_of_the_family(self, takes):
        functor = kovra.functors.GlobTagFunctor()
        context = FunctorContext(None, str(takes), "", None)
        parsed = functor.parse(["shot_v%TAG%.exr"], [FunctorOutput("name"), FunctorOutput("version"),
                                                     FunctorOutput("tags")], context)
        assert parsed.success, parsed.message
        assert parsed.outputs["name"].value == "shot_v002.exr"
        assert parsed.outputs["version"].value == 2 and parsed.outputs["tags"].value == ["approved"]
        for selector, expected in [("latest", "shot_v002.exr"), ("next", "shot_v003.exr"),
                                   ("3", "shot_v003.exr"), ("approved", "shot_v002.exr")]:
            formatted = functor.format(["shot_v%TAG%.exr", selector], context)
            assert (formatted.success, formatted.output) == (True, expected), formatted.message

    def test_a_path_reads_writes_and_reads_back(self, takes):
        resolver = GenericResolver(config_id="glob-tag-unreadable-entry")
        path = str(takes / "shot_v001.exr")
        read = resolver.context_from_path(path)
        assert read.status == ResolverStatus.SUCCESS
        assert read.context.to_dict() == {"version": 1, "newest": "shot_v002.exr", "newest_version": 2}
        written = resolver.path_from_context(read.context, endpoint="file")
        assert (written.status, written.resolved_path) == (ResolverStatus.SUCCESS, path)
        assert resolver.context_from_path(written.resolved_path).context == read.context
        for version, name in [("latest", "shot_v002.exr"), ("next", "shot_v003.exr")]:
            chosen = resolver.path_from_context({"version": version}, endpoint="file")
            assert (chosen.status, chosen.resolved_path) == (ResolverStatus.SUCCESS, str(takes / name))
            assert resolver.context_from_path(chosen.resolved_path).context.newest == "shot_v002.exr"
