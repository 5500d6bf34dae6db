"""Texts that may name files cross as Python's own file names do (os.fsdecode / os.fsencode)."""
import os

import pytest

import kovra
from kovra import (Box, FormatResult, FunctorContext, FunctorOutput, GenericResolver, KovraConfig,
                   KovraFunctorInfo, ParseResult, PlaceholderValue, ResolvedValue, ResolverStatus)
from kovra.core import ExpressionEvaluator, ExpressionParser, Registry

NAME = b"caf\xe9_\xff.dat"           # Latin-1 bytes: not UTF-8
TEXT = os.fsdecode(NAME)              # 'caf\udce9_\udcff.dat'
KEY = os.fsdecode(b"caf\xe9")         # the same without the dot of a key path

SCHEMA = """{
  uid: "names",
  root_path: "%s",
  segmenter: "FilesystemSegmenter",
  paths: {
    folder: {
      pattern: "[a-z]+",
      target: "folder",
      paths: {
        file: {
          pattern: ".+",
          endpoint: "file",
          target: "file.name",
          format: "{file.name}",
          parse: { expressions: ["$glob(*.dat) -> found"], targets: { "file.found": "found" } },
        },
      },
    },
  },
}
"""


@pytest.fixture
def tree(tmp_path, monkeypatch):
    """A globbed folder whose one file has a name that is not UTF-8."""
    root = tmp_path / "root"
    (root / "shots").mkdir(parents=True)
    os.close(os.open(os.path.join(os.fsencode(root / "shots"), NAME), os.O_CREAT | os.O_WRONLY))
    schemas = tmp_path / "schemas"
    schemas.mkdir()
    (schemas / "names.kovra").write_text(SCHEMA % root)
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(schemas))
    return root


class TestNonUtf8NamesMendedFaults:
    def test_a_globbed_name_resolves_and_round_trips(self, tree):
        (listed,) = os.listdir(tree / "shots")
        assert listed == TEXT
        path = os.path.join(str(tree), "shots", listed)
        resolver = GenericResolver()
        result = resolver.context_from_path(path)
        assert result.status == ResolverStatus.SUCCESS
        assert result.source_path == path and result.resolved_path == path
        assert result.context.file.name == TEXT and result.context["file"]["found"] == TEXT
        assert result.context.to_dict()["file"] == {"name": TEXT, "found": TEXT}
        assert result.matches[0].context == result.context
        written = resolver.path_from_context(result.context, endpoint="file")
        assert written.resolved_path == path
        assert os.fsencode(written.resolved_path).endswith(b"/shots/" + NAME)
        assert os.path.exists(written.resolved_path)
        # The same through the binding library's own dispatcher (keywords it does not shortcut).
        assert resolver.context_from_path(path=path, endpoint=None).context == result.context
        assert resolver.schema_from_path(path) == "names"

    @pytest.mark.parametrize("given", [KEY, os.fsencode(KEY)])
    def test_box_keys_and_values_round_trip(self, given):
        box = Box({given: given, "list": [given], "nested": {given: 1}})
        assert box[KEY] == KEY and box.get(KEY) == KEY and KEY in box
        assert box.list == [KEY] and f"nested.{KEY}" in box
        assert list(box) == box.keys() == [KEY, "list", "nested"]
        assert box.items()[0] == (KEY, KEY) and box.to_dict()["nested"] == {KEY: 1}
        setattr(box, KEY, 2)
        assert getattr(box, KEY) == 2
        del box[KEY]
        with pytest.raises(KeyError) as raised:
            box[KEY]
        assert raised.value.args == (KEY,)

    def test_segment_texts_round_trip(self):
        fs = kovra.segmenters.FilesystemSegmenter()
        assert fs.split_path("/r", f"/r/a/{TEXT}") == ["a", TEXT]
        joined = fs.join_segments("/r", ["a", TEXT])
        assert os.fsencode(joined) == b"/r/a/" + NAME
        assert fs.matches_root("/r", f"/r/{TEXT}")

        class Echo(kovra.interfaces.ISegmenter):
            def splitPath(self, root_path, path):
                return [root_path, path]

            def joinSegments(self, root_path, segments):
                return root_path + "|".join(segments)

            def matchesRoot(self, root_path, path):
                return path == root_path + TEXT

        # The snake_case methods run the core's interface, which calls the overrides.
        echo = Echo()
        assert echo.split_path(TEXT, NAME) == [TEXT, TEXT]
        assert echo.join_segments("/", [TEXT, NAME]) == f"/{TEXT}|{TEXT}"
        assert echo.matches_root("/", "/" + TEXT)

    def test_a_python_functor_gets_and_gives_such_texts(self):
        seen = []

        class Echo:
            def parse(self, inputs, outputs, context):
                seen.append((inputs[0], context.parent))
                return ParseResult(success=True, message=inputs[0],
                                   outputs={o.name: ResolvedValue(inputs[0]) for o in outputs})

            def format(self, inputs, context):
                return FormatResult(success=True, output=inputs[0])

        registry = Registry("file-name-texts")
        registry.register_functor(KovraFunctorInfo(uid="tests.echo", name="echo", module="tests"), Echo())
        evaluator = ExpressionEvaluator(registry)
        parse = ExpressionParser(registry).parse_expressions(["$echo({value}) -> out"]).expressions[-1]
        result = evaluator.evaluate_parse_expression(parse, [TEXT], FunctorContext(None, TEXT, "", None),
                                                     KovraConfig())
        assert result.success and result.outputs["out"].value == TEXT and result.message == TEXT
        assert seen == [(TEXT, TEXT)]
        format_ = ExpressionParser(registry).parse_expressions(["$echo({name})"]).expressions[-1]
        formatted = evaluator.evaluate_format_expression(format_, FunctorContext({"name": TEXT}, "", "", None),
                                                         KovraConfig())
        assert formatted.success and formatted.output == TEXT

    def test_functor_inputs_outputs_and_records(self, tmp_path):
        os.close(os.open(os.path.join(os.fsencode(tmp_path), NAME), os.O_CREAT | os.O_WRONLY))
        context = FunctorContext(None, str(tmp_path), "", None)
        found = kovra.functors.GlobFunctor().parse(["*.dat"], [FunctorOutput("name")], context)
        assert found.success and found.outputs["name"].value == TEXT
        context.parent = os.path.join(str(tmp_path), TEXT)
        assert context.parent.endswith(TEXT)
        assert kovra.functors.ConvertUpperCaseFunctor().format([TEXT], FunctorContext()).output == \
            os.fsdecode(NAME.upper())
        result = FormatResult(output=TEXT, matches=[TEXT], message=TEXT)
        assert (result.output, result.matches, result.message) == (TEXT, [TEXT], TEXT)
        assert str(PlaceholderValue(TEXT)) == TEXT and PlaceholderValue(TEXT).value() == TEXT

    def test_texts_that_stand_for_no_bytes_are_still_refused(self):
        lone = "\ud800"  # a surrogate that surrogateescape never makes
        with pytest.raises(RuntimeError):
            Box(v=lone)
        with pytest.raises(TypeError):
            GenericResolver().context_from_path(lone)
        with pytest.raises(TypeError):
            Box()[lone]


class LongWayResolver(GenericResolver):
    """Its calls go through the binding library's dispatcher, not the call shortcuts."""


class TestCoreErrorTextsMendedFaults:
    """A text of the core inside an error message reads as os.fsdecode gives it,
    in the error the message belongs to (not an error about its decoding)."""

    @pytest.mark.parametrize("uid, named", [(b"caf\xe9", KEY), ("caf\u00e9", "caf\u00e9"),
                                            ("caf\u00e9".encode(), "caf\u00e9")])
    def test_an_unknown_uid_is_named_in_the_value_error(self, uid, named):
        loader = kovra.core.FileSchemaLoader(Registry())
        for load in (loader.load_info, loader.load_schema):
            with pytest.raises(ValueError) as raised:
                load(uid)
            assert str(raised.value) == f"Schema UID '{named}' not found"
            assert raised.value.__cause__ is None

    def test_a_search_path_that_cannot_be_scanned_is_named_in_the_runtime_error(self, tmp_path, monkeypatch):
        loop = os.path.join(os.fsencode(tmp_path), NAME)
        os.symlink(loop, loop)  # a link to itself: its status cannot be read
        monkeypatch.setenv("KOVRA_SCHEMA_PATH", os.fsdecode(loop))
        calls = [kovra.core.FileSchemaLoader(Registry()).preload]
        for make in (GenericResolver, LongWayResolver):
            calls += [lambda make=make: make(config_id="error-texts").context_from_path("/mnt/x"),
                      lambda make=make: make(config_id="error-texts").path_from_context({"a": 1})]
        for call in calls:
            with pytest.raises(RuntimeError) as raised:
                call()
            assert type(raised.value) is RuntimeError
            assert str(raised.value).endswith(f"[{os.fsdecode(loop)}]")
