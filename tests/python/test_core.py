"""Registry, expression parser and evaluator, and schema loader from Python."""
import gc
import json
import uuid

import pytest

import kovra
from kovra import (FormatResult, FunctorContext, KovraConfig, KovraFunctorInfo, KovraSchemaInfo,
                   ParseResult, ResolvedValue)
from kovra.core import ExpressionEvaluator, ExpressionParser, FileSchemaLoader, Registry

UPPER = "kovra.impl.functors.case_conversion.ConvertUpperCaseFunctor"
BUILTIN_UIDS = sorted([
    "kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor", UPPER,
    "kovra.impl.functors.case_conversion.ConvertTitleCaseFunctor",
    "kovra.impl.functors.case_split.SplitCamelCaseFunctor",
    "kovra.impl.functors.case_split.SplitSnakeCaseFunctor",
    "kovra.impl.functors.glob.GlobFunctor", "kovra.impl.functors.glob_tag.GlobTagFunctor",
    "kovra.impl.functors.lexicon.LexiconFunctor",
])


@pytest.fixture
def registry():
    return Registry(f"core-{uuid.uuid4().hex}")


class Recorder:
    def __init__(self):
        self.inputs = []

    def parse(self, inputs, outputs, context):
        self.inputs.append(inputs)
        return ParseResult(success=True, outputs={"out": ResolvedValue("seen")})

    def format(self, inputs, context):
        self.inputs.append(inputs)
        return FormatResult(success=True, output="formatted")


class TestRegistry:
    def test_names_and_identity(self):
        assert Registry().name() == "default"
        assert Registry.instance().name() == "kovra"
        first, second = Registry.instance("kovra"), Registry.instance(key="kovra")
        first.note = "shared"  # instances take any attribute
        assert second.note == "shared"
        own = Registry("kovra")
        own.register_functor(KovraFunctorInfo(uid="tests.own_only", name="own_only"))
        assert own.get_functor_info("own_only") is not None
        assert first.get_functor_info("own_only") is None

    def test_builtins_lookups_and_clear(self, registry):
        assert registry.get_all_functor_uids() == BUILTIN_UIDS
        for name in ["ConvertUpperCaseFunctor", "uppercase", UPPER,
                     "kovra.impl.functors.case_conversion.upper_case", "kovra.uppercase"]:
            assert registry.get_functor_info(name).uid == UPPER, name
        assert registry.get_functor_info("kovra.impl.ConvertUpperCaseFunctor") is None
        assert registry.get_segmenter_info("URISegmenter").uid == "kovra.impl.segmenters.uri.URISegmenter"
        assert isinstance(registry.get_segmenter_info("FilesystemSegmenter"), kovra.ExternalResource)
        assert registry.get_segmenter_info("nothing") is None
        registry.clear()
        assert registry.get_all_functor_uids() == []
        assert registry.get_functor_info("uppercase") is None
        assert registry.get_functor(UPPER) is None

    def test_metadata_only_then_with_an_object(self, registry):
        functor_info = KovraFunctorInfo(uid="tests.meta", name="meta", module="tests", aliases=["m"])
        registry.register_functor(functor_info)
        assert registry.get_functor_info("m").name == "meta"
        assert registry.get_functor("tests.meta") is None
        recorder = Recorder()
        registry.register_functor(functor_info, recorder)
        functor = registry.get_functor("tests.meta")
        assert isinstance(functor, kovra.interfaces.IFunctor) and functor is not recorder
        assert functor.parse([1], [], FunctorContext()).outputs["out"].value == "seen"
        # Metadata alone keeps the factory registered before.
        registry.register_functor(KovraFunctorInfo(uid="tests.meta", name="renamed"))
        registry.clear_cache()
        assert registry.get_functor("tests.meta") is not None
        assert registry.get_functor_info("renamed").uid == "tests.meta"

    def test_clear_cache_makes_new_instances(self, registry):
        first = registry.get_functor(UPPER)
        assert registry.get_functor(UPPER) is first
        registry.clear_cache()
        assert registry.get_functor(UPPER) is not first
        assert registry.get_all_functor_uids() == BUILTIN_UIDS

    def test_schema_metadata(self, registry):
        info = KovraSchemaInfo()
        info.uid, info.root_path = "tests.schema", "/r"
        registry.register_schema(info)
        info.root_path = "/changed"  # the registry keeps its own copy
        assert registry.get_schema_info("tests.schema").root_path == "/r"
        assert registry.get_schema_info("tests") is None
        assert registry.get_schema("tests.schema") is None  # metadata never builds a schema

    def test_docstrings(self):
        assert Registry.instance.__doc__.splitlines()[-1] == "Get or create a singleton instance of the registry."
        assert FileSchemaLoader._available_schemas.__doc__ == "Internal: available schemas with merged data."


class TestExpressionParser:
    def test_aliases(self, registry):
        parser = ExpressionParser(registry, {"shout": "uppercase"})
        graph = parser.parse_expressions(["$shout({value}) -> loud"])
        assert graph.expressions[-1].functor_info.uid == UPPER
        assert ExpressionParser(registry).parse_expressions(("$shout(x) -> y",)).expressions[-1].functor_info is None

    @pytest.mark.parametrize("aliases", [{"a": 1}, {1: "uppercase"}, {"a": None}])
    def test_aliases_that_are_not_text(self, registry, aliases):
        with pytest.raises(RuntimeError):
            ExpressionParser(registry, aliases)

    def test_parser_keeps_its_registry_alive(self):
        parser = ExpressionParser(Registry("kept-by-parser"))
        evaluator = ExpressionEvaluator(Registry("kept-by-evaluator"))
        loader = FileSchemaLoader(Registry("kept-by-loader"))
        gc.collect()
        assert parser._registry.name() == "kept-by-parser"
        assert evaluator._registry.name() == "kept-by-evaluator"
        assert parser.parse_expressions(["$uppercase(x) -> y"]).expressions[-1].functor_info.uid == UPPER
        assert loader.available_schema() == []

    def test_registry_property_is_the_argument(self, registry):
        assert ExpressionParser(registry)._registry is registry
        assert ExpressionEvaluator(registry)._registry is registry


class TestExpressionEvaluator:
    @pytest.fixture
    def recorded(self, registry):
        recorder = Recorder()
        registry.register_functor(KovraFunctorInfo(uid="tests.rec", name="rec"), recorder)
        expression = ExpressionParser(registry).parse_expressions(["$rec(x) -> out"]).expressions[-1]
        return registry, recorder, expression

    @pytest.mark.parametrize("given, received, kind", [
        ("t", "t", str), (7, 7, int), (True, 1, int), (False, 0, int), (None, False, bool),
        (2.5, 2.5, float), (2 ** 40, float(2 ** 40), float),
    ])
    def test_parse_inputs(self, recorded, given, received, kind):
        registry, recorder, expression = recorded
        result = ExpressionEvaluator(registry).evaluate_parse_expression(
            expression, [given], FunctorContext(), KovraConfig())
        assert result.success and result.outputs["out"].value == "seen"
        assert recorder.inputs == [[received]] and type(recorder.inputs[0][0]) is kind

    @pytest.mark.parametrize("inputs", [[{}], [[1]], "text"])
    def test_inputs_that_fit_no_alternative(self, recorded, inputs):
        registry, recorder, expression = recorded
        with pytest.raises(TypeError):
            ExpressionEvaluator(registry).evaluate_parse_expression(
                expression, inputs, FunctorContext(), KovraConfig())
        assert recorder.inputs == []

    def test_format_with_inputs(self, recorded):
        registry, recorder, expression = recorded
        result = ExpressionEvaluator(registry).evaluate_format_expression(
            expression, ("a", 1), FunctorContext(), KovraConfig())
        assert (result.success, result.output) == (True, "formatted")
        assert recorder.inputs == [["a", 1]]

    def test_graph(self, registry):
        graph = ExpressionParser(registry).parse_expressions(["$uppercase({value}) -> code"])
        result = ExpressionEvaluator(registry).evaluate_graph(
            graph, FunctorContext({"value": "ab"}, "", "", None), KovraConfig())
        assert (result.success, result.message) == (True, "Graph evaluation completed")
        assert result.outputs["code"].value == "AB"

    def test_format_from_context(self, registry):
        parser, evaluator = ExpressionParser(registry), ExpressionEvaluator(registry)
        context = FunctorContext({"name": "ab"}, "", "", None)

        def run(text):
            expression = parser.parse_expressions([text]).expressions[-1]
            return evaluator.evaluate_format_expression(expression, context, KovraConfig())

        done = run("$uppercase({name})")
        assert (done.success, done.message, done.output, done.matches) == (True, "Success", "AB", [])
        silent = run("$uppercase({name}) -> other")
        assert (silent.success, silent.message, silent.output) == (False, "No output produced", "")
        failed = run("$nosuchfunctor({name})")
        expression = parser.parse_expressions(["$nosuchfunctor({name})"])
        graph = evaluator.evaluate_graph(expression, context, KovraConfig())
        assert not failed.success and failed.message == graph.message and failed.message


# --- Schema loader -----------------------------------------------------------------------------

def write_schema(directory, uid, text=None, **members):
    document = {"uid": uid, "root_path": f"/{uid}", "segmenter": "FilesystemSegmenter",
                "paths": {"item": {"pattern": "[a-z]+", "target": "item.name", "endpoint": "item"}}}
    document.update(members)
    (directory / f"{uid}.kovra").write_text(text if text is not None else json.dumps(document))


@pytest.fixture
def schema_dir(tmp_path, monkeypatch):
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(tmp_path))
    return tmp_path


class TestFileSchemaLoader:
    def test_nothing_is_known_before_preload(self, registry, schema_dir):
        write_schema(schema_dir, "early")
        loader = FileSchemaLoader(registry)
        assert loader.match() == [] and loader.available_schema() == []
        assert loader._available_schemas == {}
        with pytest.raises(ValueError, match="^Schema UID 'early' not found$"):
            loader.load_info("early")
        with pytest.raises(ValueError, match="^Schema UID 'early' not found$"):
            loader.load_schema("early")

    def test_operations_after_preload(self, registry, schema_dir):
        write_schema(schema_dir, "alpha", context_filters=[{"kind": "a"}])
        write_schema(schema_dir, "beta")
        loader = FileSchemaLoader(registry)
        loader.preload()
        loader.preload()  # once per loader
        assert loader.available_schema() == ["alpha", "beta"]
        assert loader.load_info("beta").root_path == "/beta"
        assert registry.get_schema_info("alpha").uid == "alpha"
        schema = loader.load_schema("alpha")
        assert schema.info.uid == "alpha"
        assert registry.get_schema("alpha") is schema
        schema.info.root_path = "/changed"  # a shared handle on the cached schema
        assert registry.get_schema("alpha").info.root_path == "/changed"

    @pytest.mark.parametrize("arguments, uids", [
        ({}, ["alpha", "beta"]),
        ({"uid_pattern": "al*"}, ["alpha"]),
        ({"uid_pattern": b"b*"}, ["beta"]),
        ({"path": "/beta/x"}, ["beta"]),
        ({"uid_pattern": "*", "path": "/gamma/x"}, []),
        ({"context": {"kind": "a"}}, ["alpha"]),
        ({"context": kovra.Box(kind="b")}, ["beta"]),
        ({"context": [("kind", "a")]}, ["alpha"]),
        ({"context": {}}, []),
    ])
    def test_match(self, registry, schema_dir, arguments, uids):
        write_schema(schema_dir, "alpha", context_filters=[{"kind": "a"}])
        write_schema(schema_dir, "beta", context_filters=[{"kind": "b"}])
        loader = FileSchemaLoader(registry)
        loader.preload()
        assert sorted(info.uid for info in loader.match(**arguments)) == uids

    @pytest.mark.parametrize("arguments, error", [
        ({"uid_pattern": 5}, RuntimeError), ({"path": 1.5}, RuntimeError), ({"context": 5}, TypeError),
    ])
    def test_match_arguments_of_the_wrong_type(self, registry, arguments, error):
        with pytest.raises(error):
            FileSchemaLoader(registry).match(**arguments)

    def test_available_schemas_carry_the_merged_documents(self, registry, schema_dir):
        write_schema(schema_dir, "doc", meta={"list": [1, 2.5, "x", True, None], "nested": {"b": 1, "a": 2}})
        loader = FileSchemaLoader(registry)
        loader.preload()
        available = loader._available_schemas
        assert list(available) == ["doc"] and list(available["doc"]) == ["merged_data"]
        merged = available["doc"]["merged_data"]
        assert merged["uid"] == "doc"
        assert merged["meta"] == {"list": [1, 2.5, "x", True, None], "nested": {"a": 2, "b": 1}}
        assert list(merged["meta"]["nested"]) == ["a", "b"]
        assert loader._available_schemas is not available


class TestLargeIntegersInMergedDocuments:
    """Integers of any size in a document read back whole, signed or not."""

    @pytest.mark.parametrize("number", [
        2 ** 31 - 1, -2 ** 31, 2 ** 31, -2 ** 31 - 1, 2 ** 32, 2 ** 40, -2 ** 40,
        2 ** 63 - 1, -2 ** 63, 2 ** 63, 2 ** 64 - 1,
    ])
    def test_number(self, registry, schema_dir, number):
        write_schema(schema_dir, "big", text=json.dumps({
            "uid": "big", "root_path": "/big", "segmenter": "FilesystemSegmenter",
            "meta": {"value": number, "list": [number]}}))
        loader = FileSchemaLoader(registry)
        loader.preload()
        merged = loader._available_schemas["big"]["merged_data"]
        assert merged["meta"] == {"value": number, "list": [number]}
        assert type(merged["meta"]["value"]) is int


class TestNonUtf8SchemaFilesMendedFaults:
    """A schema file that is not UTF-8 is refused; it used to leave texts in the
    tables that no Python caller could read, for every schema."""

    @pytest.mark.parametrize("content", [
        "{uid: 'caf\u00e9', root_path: '/c'}".encode("latin-1"),
        "{uid: 'wide', root_path: '/w'}".encode("utf-16"),
    ], ids=["latin-1", "utf-16"])
    def test_other_schemas_stay_readable(self, registry, schema_dir, content):
        write_schema(schema_dir, "good")
        (schema_dir / "bad.kovra").write_bytes(content)
        loader = FileSchemaLoader(registry)
        loader.preload()
        assert loader.available_schema() == ["good"]
        assert [info.uid for info in loader.match()] == ["good"]
        assert list(loader._available_schemas) == ["good"]

    def test_utf8_text_still_loads(self, registry, schema_dir):
        (schema_dir / "cafe.kovra").write_bytes("\ufeff{uid: 'caf\u00e9', root_path: '/c'}".encode("utf-8"))
        loader = FileSchemaLoader(registry)
        loader.preload()
        assert loader.available_schema() == ["caf\u00e9"]
