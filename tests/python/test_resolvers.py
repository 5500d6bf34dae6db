"""The resolvers submodule: set_verbosity and GenericResolver over the example schemas."""
import json
import os
import pathlib
import subprocess
import sys
import textwrap
import threading

import pytest

import kovra
from kovra import (Box, GenericResolver, KovraContextResolve, KovraParseOptions, KovraPathResolve,
                   ResolverStatus, Verbosity)

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "schemas"
SHOT = "/mnt/prod/demo/shots/sq010/sh0040"
SHOT_FILE = SHOT + "/comp/demo_sq010_sh0040_main_v003.exr"
LEGACY = "/mnt/prod/demo/_legacy/SQ010_SH0040"
SUCCESS, PARTIAL, ERROR = ResolverStatus.SUCCESS, ResolverStatus.PARTIAL, ResolverStatus.ERROR

LABELS = """{
  uid: "labels",
  root_path: "/labels",
  segmenter: "FilesystemSegmenter",
  templates: {
    take: { format: "{entity.shot}_t{take}" },
    choice: {
      format: [
        { expression: "{seq}-{shot}", when: { key: "seq", exists: true } },
        { expression: "$uppercase({shot})" },
      ],
    },
  },
  paths: { any: { pattern: "[a-z]+" } },
}
"""


@pytest.fixture(autouse=True)
def schema_path(tmp_path, monkeypatch):
    (tmp_path / "labels.kovra").write_text(LABELS)
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", f"{EXAMPLES};{tmp_path}")


@pytest.fixture
def resolver():
    return GenericResolver()


@pytest.fixture
def quiet():
    yield
    kovra.set_verbosity(Verbosity.Quiet)


def test_names_and_docstrings():
    assert kovra.resolvers.GenericResolver is GenericResolver
    assert kovra.set_verbosity is kovra.resolvers.set_verbosity
    assert GenericResolver.__doc__ == (
        "Primary resolver for converting between paths, URIs, and structured context.")
    docs = {
        "context_from_path": "Resolve a filesystem path or URI into a `KovraContextResolve` result.",
        "path_from_context": "Generate a path from context and return a `KovraPathResolve` result.",
        "available_templates": "List template names visible to the resolver, optionally filtered by schema.",
        "parse_template_value": "Extract context values from a single template-formatted value.",
        "format_template_value": "Render a template-formatted value from context data.",
        "schema_from_path": "Return the schema UID that best matches the supplied path, if any.",
    }
    for name, doc in docs.items():
        assert doc in getattr(GenericResolver, name).__doc__
    assert "using a `Verbosity` value." in kovra.set_verbosity.__doc__
    assert "from an integer value." in kovra.set_verbosity.__doc__


class TestSetVerbosity:
    def test_levels_show_and_hide_the_entry_line(self, resolver, capfd, quiet):
        for level, shown in [(Verbosity.Info, True), (4, True), (Verbosity.Trace, True),
                             (7, False), (-1, False), (Verbosity.Quiet, False), (1, True)]:
            kovra.set_verbosity(level)
            resolver.context_from_path("/srv/elsewhere")
            out = capfd.readouterr().out
            assert ("contextFromPath: /srv/elsewhere" in out) is shown, (level, out)

    def test_keyword_and_type_errors(self, quiet):
        kovra.set_verbosity(verbosity=Verbosity.Quiet)
        for wrong in ("Info", 1.0, None):
            with pytest.raises(TypeError):
                kovra.set_verbosity(wrong)

    def test_options_verbosity_does_not_log(self, capfd):
        GenericResolver(KovraParseOptions(verbosity=4)).context_from_path("/srv/elsewhere")
        assert "contextFromPath" not in capfd.readouterr().out


class TestConstruction:
    @pytest.mark.parametrize("args, kwargs, status", [
        ((), {}, SUCCESS),
        ((KovraParseOptions(schema=["production", "nomatch"]),), {}, SUCCESS),
        ((KovraParseOptions(schema=["nomatch", "production"]),), {}, ERROR),
        ((), {"options": KovraParseOptions(schema="nomatch")}, ERROR),
        ((KovraParseOptions(schema="production"),), {"options": KovraParseOptions(schema="nomatch")}, ERROR),
        ((KovraParseOptions(schema="nomatch"),), {"options": KovraParseOptions()}, ERROR),
        ((), {"options": KovraParseOptions(schema="nomatch"), "schema": "production"}, SUCCESS),
        ((), {"schema": "nomatch"}, ERROR),
        ((), {"schema": b"production"}, SUCCESS),
        ((), {"options": None}, SUCCESS),
        (({"schema": "nomatch"}, "ignored"), {"endpoint": "nomatch", "misspelt": 1}, SUCCESS),
        ((), {"config_id": "another-registry"}, SUCCESS),
    ])
    def test_default_schema_filter(self, args, kwargs, status):
        assert GenericResolver(*args, **kwargs).context_from_path(SHOT).status == status

    @pytest.mark.parametrize("kwargs, status", [
        ({}, ERROR), ({"include_deprecated": True}, SUCCESS), ({"include_deprecated": 1}, SUCCESS),
        ({"options": KovraParseOptions(include_deprecated=True)}, SUCCESS),
        ({"options": KovraParseOptions(include_deprecated=True), "include_deprecated": None}, ERROR),
    ])
    def test_include_deprecated(self, kwargs, status):
        assert GenericResolver(**kwargs).context_from_path(LEGACY).status == status

    @pytest.mark.parametrize("limit", [None, [1, 3], (0, 10), range(2, 9), (1, 3, "extra")])
    def test_segment_limit_accepted(self, limit):
        GenericResolver(segment_limit=limit)

    @pytest.mark.parametrize("kwargs, error", [
        ({"segment_limit": 2}, TypeError), ({"segment_limit": [1]}, IndexError),
        ({"segment_limit": [1.5, 2]}, RuntimeError), ({"segment_limit": [1, "2"]}, RuntimeError),
        ({"options": {"schema": "x"}}, RuntimeError), ({"schema": None}, RuntimeError),
        ({"schema": 5}, RuntimeError), ({"config_id": None}, RuntimeError),
        ({"include_deprecated": "yes"}, RuntimeError),
    ])
    def test_conversion_errors(self, kwargs, error):
        with pytest.raises(error):
            GenericResolver(**kwargs)

    def test_options_are_copied(self):
        options = KovraParseOptions()
        resolver = GenericResolver(options)
        options.include_deprecated = True
        assert resolver.context_from_path(LEGACY).status == ERROR


class TestContextFromPath:
    def test_result(self, resolver):
        result = resolver.context_from_path(SHOT_FILE)
        assert type(result) is KovraContextResolve
        assert result.status == SUCCESS and result.schema_uid == "production"
        assert result.schema_endpoint == "shot_file"
        assert result.source_path == SHOT_FILE and result.resolved_path == SHOT_FILE
        assert isinstance(result.context, Box)
        assert result.context.file.version == 3 and result.context.task.label == "Comp"
        assert result.context.to_dict()["shot"] == {"name": "sh0040", "number": 40, "sequence": "sq010"}

    @pytest.mark.parametrize("path", ["/srv/elsewhere/file.txt", "/mnt/prod/demo/props", ""])
    def test_unresolved_path_keeps_its_source(self, resolver, path):
        result = resolver.context_from_path(path)
        assert result.status == ERROR and result.source_path == path and result.schema_uid is None

    def test_partial(self, resolver):
        result = resolver.context_from_path(SHOT + "/comp/a/b/c/d")
        assert result.status == PARTIAL

    @pytest.mark.parametrize("endpoint", ["shot", ["shot"], ("shot",), ("asset", "shot")])
    def test_endpoint_forms(self, resolver, endpoint):
        result = resolver.context_from_path(SHOT, endpoint=endpoint)
        assert (result.status, result.schema_endpoint) == (SUCCESS, "shot")

    def test_endpoint_that_does_not_fit(self, resolver):
        assert resolver.context_from_path(SHOT, ["asset"]).status != SUCCESS

    @pytest.mark.parametrize("schema, status", [
        (None, SUCCESS), ("production", SUCCESS), (["labels", "production"], SUCCESS), ("labels", ERROR),
    ])
    def test_schema_filter(self, resolver, schema, status):
        assert resolver.context_from_path(SHOT, schema=schema).status == status

    @pytest.mark.parametrize("argument", ["endpoint", "schema"])
    @pytest.mark.parametrize("value", [5, b"shot", {"shot": 1}, {"shot"}, iter(["shot"]), ["shot", 2]])
    def test_filter_conversion_errors(self, resolver, argument, value):
        with pytest.raises(RuntimeError):
            resolver.context_from_path(SHOT, **{argument: value})

    def test_path_must_be_text(self, resolver):
        with pytest.raises(TypeError):
            resolver.context_from_path(5)
        assert resolver.context_from_path(SHOT.encode()).status == SUCCESS

    def test_each_call_gives_a_new_result(self, resolver):
        assert resolver.context_from_path(SHOT) is not resolver.context_from_path(SHOT)


class TestPathFromContext:
    SHOT_CONTEXT = {"project": {"name": "demo"}, "shot": {"sequence": "sq010", "name": "sh0040"}}

    @pytest.mark.parametrize("path, endpoint", [
        (SHOT_FILE, "shot_file"), (SHOT, "shot"),
        ("/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc", "asset_file"),
    ])
    def test_round_trip(self, resolver, path, endpoint):
        context = resolver.context_from_path(path).context
        result = resolver.path_from_context(context, endpoint=endpoint)
        assert type(result) is KovraPathResolve
        assert (result.status, result.resolved_path, result.schema_endpoint) == (SUCCESS, path, endpoint)

    @pytest.mark.parametrize("context", [SHOT_CONTEXT, Box(SHOT_CONTEXT), list(SHOT_CONTEXT.items())])
    def test_context_forms(self, resolver, context):
        result = resolver.path_from_context(context, endpoint=["shot"], schema="production")
        assert (result.status, result.resolved_path) == (SUCCESS, SHOT)

    def test_ambiguous(self):
        result = GenericResolver(include_deprecated=True).path_from_context(
            self.SHOT_CONTEXT, endpoint=("shot", "legacy_shot"))
        assert int(result.status) == int(SUCCESS | ResolverStatus.AMBIGUOUS)
        assert sorted(m.resolved_path for m in result.matches) == [LEGACY, SHOT]

    def test_include_children_keyword(self, resolver):
        result = resolver.path_from_context(self.SHOT_CONTEXT, endpoint="shot", include_children=True)
        assert result.status == SUCCESS

    @pytest.mark.parametrize("kwargs, error", [
        ({"context": 5}, TypeError), ({"context": {"a": (1,)}}, RuntimeError),
        ({"context": {}, "endpoint": 5}, RuntimeError), ({"context": {}, "include_children": "x"}, TypeError),
    ])
    def test_errors(self, resolver, kwargs, error):
        with pytest.raises(error):
            resolver.path_from_context(**kwargs)

    def test_caller_context_is_unchanged(self, resolver):
        context = Box(self.SHOT_CONTEXT)
        resolver.path_from_context(context, endpoint="shot")
        assert context == self.SHOT_CONTEXT


class TestNonFiniteNumbersMendedFaults:
    """A float that is not finite, formatted into a component, used to be written ("shot_vnan.exr")."""
    VERSIONS = """{
      uid: "versions", root_path: "/versions", segmenter: "FilesystemSegmenter",
      paths: { file: { pattern: "([a-z]+)_v(\\\\d+)\\\\.exr", endpoint: "file",
                       format: "{name}_v{version:03d}.exr",
                       targets: { name: { group: 1 }, version: { group: 2, type: "int" } } } },
    }"""

    @pytest.fixture
    def versions(self, tmp_path):
        (tmp_path / "versions.kovra").write_text(self.VERSIONS)
        return GenericResolver()

    @pytest.mark.parametrize("version", [float("nan"), float("inf"), float("-inf")])
    def test_refused(self, versions, version):
        result = versions.path_from_context({"name": "shot", "version": version}, endpoint="file",
                                            schema="versions")
        assert (result.status, result.resolved_path, result.schema_endpoint) == (PARTIAL, "/versions", None)

    @pytest.mark.parametrize("version, path", [(7, "/versions/shot_v007.exr"),
                                               (7.0, "/versions/shot_v7.exr")])
    def test_finite_numbers_are_written(self, versions, version, path):
        result = versions.path_from_context({"name": "shot", "version": version}, endpoint="file",
                                            schema="versions")
        assert (result.status, result.resolved_path) == (SUCCESS, path)
        assert versions.context_from_path(path).context["version"] == 7


class TestNegativeNumberPaddingMendedFaults:
    """Zeros padded a negative number before its sign ("f00-5.exr"), which no int target reads back."""
    FRAMES = """{
      uid: "frames", root_path: "/frames", segmenter: "FilesystemSegmenter",
      paths: { file: { pattern: "f(-?\\\\d{3,})\\\\.exr", endpoint: "frame", format: "f{frame:04d}.exr",
                       targets: { frame: { group: 1, type: "int" } } } },
    }"""

    @pytest.mark.parametrize("frame", [-5, -123, -2**31, 0, 7, 12345])
    def test_written_as_python_formats_it_and_read_back(self, tmp_path, frame):
        (tmp_path / "frames.kovra").write_text(self.FRAMES)
        frames = GenericResolver()
        result = frames.path_from_context({"frame": frame}, endpoint="frame", schema="frames")
        assert (result.status, result.resolved_path) == (SUCCESS, f"/frames/f{frame:04d}.exr")
        assert frames.context_from_path(result.resolved_path).context["frame"] == frame


class TestTemplates:
    def test_available_templates(self, resolver):
        assert set(resolver.available_templates()) == {"task", "take", "choice"}
        assert resolver.available_templates("production") == ["task"]
        assert resolver.available_templates(schema=["nomatch"]) == []

    def test_parse_template_value(self, resolver):
        parsed = resolver.parse_template_value("comp", "task")
        assert type(parsed) is dict
        assert parsed["value"] == "comp" and parsed["label"] == "Comp"
        assert resolver.parse_template_value("comp", "task", context={"a": 1}, schema="production") == parsed
        assert resolver.parse_template_value("COMP", "task") == {}
        assert resolver.parse_template_value("comp", "nosuch") == {}

    @pytest.mark.parametrize("context, name, text", [
        ({"shot": "010", "take": 3}, "take", "010_t3"),
        ({"shot": "010", "entity": {"shot": "X"}, "take": 3}, "take", "X_t3"),
        ({"shot": "sh1", "seq": "sq1"}, "choice", "sq1-sh1"),
        (Box(shot="sh1"), "choice", "SH1"),
        ({"shot": "010"}, "take", ""),
        ({"take": 1}, "nosuch", ""),
    ])
    def test_format_template_value(self, resolver, context, name, text):
        assert resolver.format_template_value(context, name) == text

    def test_format_template_value_needs_a_context(self, resolver):
        with pytest.raises(TypeError):
            resolver.format_template_value(None, "take")

    def test_template_argument_errors(self, resolver):
        with pytest.raises(RuntimeError):
            resolver.available_templates(5)
        with pytest.raises(TypeError):
            resolver.parse_template_value(5, "task")


class TestSchemaFromPath:
    @pytest.mark.parametrize("path, uid", [
        (SHOT_FILE, "production"), ("/mnt/prod", "production"), ("/labels/x", "labels"),
        ("/srv/elsewhere", None),
    ])
    def test_uid(self, resolver, path, uid):
        assert resolver.schema_from_path(path) == uid


def test_example_program_writes_every_sample_back():
    env = dict(os.environ, KOVRA_SCHEMA_PATH=str(EXAMPLES),
               PYTHONPATH=os.pathsep.join([str(pathlib.Path(kovra.__file__).parent)] + sys.path))
    run = subprocess.run([sys.executable, str(EXAMPLES.parent / "example.py")], env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.count("(the same path)") == 5
    assert '"number": 40' in run.stdout
    assert "match:    /mnt/prod/demo/_legacy/SQ010_SH0040 (legacy_shot)" in run.stdout


class TestCallsFromFunctorsMendedFaults:
    """A functor that calls back into a resolver, again and again: each call takes C stack that
    the interpreter's recursion limit does not count, so the calls are refused with
    RecursionError before the stack runs out, on any thread, whatever its stack size."""

    PROGRAM = textwrap.dedent("""
        import functools, json, os, sys, tempfile, threading
        import kovra
        from kovra import FormatResult, KovraFunctorInfo, ParseResult, ResolvedValue

        method, stack = sys.argv[1], sys.argv[2]
        folder = tempfile.mkdtemp()
        with open(os.path.join(folder, "again.kovra"), "w") as out:
            json.dump({"uid": "again", "root_path": "/again", "segmenter": "FilesystemSegmenter",
                       "templates": {"t": {"format": "$again({a})",
                                           "parse": {"expressions": ["$again({value}) -> out"]}}},
                       "paths": {"a": {"pattern": "[a-z]+", "target": "a", "endpoint": "leaf",
                                       "format": "$again({a})",
                                       "parse": [{"expressions": ["$again({value}) -> out"],
                                                  "targets": {"code": "out"}}]}}}, out)
        os.environ["KOVRA_SCHEMA_PATH"] = folder
        resolver = kovra.GenericResolver()
        # Partials add no Python frame: each call adds two (the functor's method and
        # call_again), so the interpreter's own recursion limit is far off.
        again = {
            "context_from_path": functools.partial(resolver.context_from_path, "/again/abc"),
            "path_from_context": functools.partial(resolver.path_from_context, {"a": "abc"}),
            "format_template_value": functools.partial(resolver.format_template_value, {"a": "abc"}, "t"),
            "parse_template_value": functools.partial(resolver.parse_template_value, "abc", "t"),
        }[method]
        # Calls that run no functor, made where the calls above were refused.
        others = [functools.partial(resolver.schema_from_path, "/again/abc"), resolver.available_templates]
        seen = {"depth": 0, "refusal": None, "others": []}

        def refused(error):
            if seen["refusal"] is None:
                seen["refusal"] = str(error)
                for other in others:
                    try:
                        other()
                        seen["others"].append("answered")
                    except RecursionError:
                        seen["others"].append("refused")

        def call_again():
            seen["depth"] += 1
            try:
                again()
            except RecursionError as error:
                refused(error)
                raise

        class Again:
            def parse(self, inputs, outputs, context):
                call_again()
                return ParseResult(success=True, message="", outputs={o.name: ResolvedValue("x") for o in outputs})

            def format(self, inputs, context):
                call_again()
                return FormatResult(success=True, message="", output="x")

        kovra.core.Registry.instance("default").register_functor(
            KovraFunctorInfo(uid="test.again", name="again", module="test"), Again())

        def run():
            again()
            print(json.dumps(seen), flush=True)

        # Limits high enough for the stack to run out first.
        if stack == "main":
            sys.setrecursionlimit(3000)
            run()
        else:
            sys.setrecursionlimit(10000)
            threading.stack_size(int(stack) * 1024)
            thread = threading.Thread(target=run)
            thread.start()
            thread.join()
    """)

    @staticmethod
    def run_program(method, stack):
        done = subprocess.run([sys.executable, "-c", TestCallsFromFunctorsMendedFaults.PROGRAM, method, stack],
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr[-3000:]
        return json.loads(done.stdout)

    @pytest.mark.parametrize("stack", ["512", "1024", "4096", "main"])
    def test_reading_again_and_again_is_refused_on_any_stack(self, stack):
        seen = self.run_program("context_from_path", stack)
        assert seen["refusal"] == "maximum recursion depth exceeded while calling the resolver"
        assert seen["depth"] >= 1
        assert set(seen["others"]) <= {"answered", "refused"} and len(seen["others"]) == 2

    @pytest.mark.parametrize("method", ["path_from_context", "format_template_value",
                                        "parse_template_value"])
    def test_every_call_that_runs_functors_is_refused(self, method):
        seen = self.run_program(method, "1024")
        assert seen["refusal"] == "maximum recursion depth exceeded while calling the resolver"
        assert seen["depth"] >= 2

    def test_a_deeper_stack_allows_deeper_calls(self):
        assert self.run_program("context_from_path", "4096")["depth"] > \
            self.run_program("context_from_path", "1024")["depth"] > 1


class TestSmallThreadStacksMendedFaults:
    """A first call on a thread made with a small stack is refused as such, not as a recursion
    that never happened; a thread with room enough answers."""

    @pytest.mark.parametrize("kib, answer", [
        (64, "RecursionError: the thread's stack is too small for a resolver call"),
        (512, "SUCCESS"),
    ])
    def test_a_call_on_a_thread_of_that_stack(self, resolver, kib, answer):
        seen = []

        def call():
            try:
                seen.append(resolver.context_from_path(SHOT).status.name)
            except RecursionError as error:
                seen.append(f"RecursionError: {error}")

        previous = threading.stack_size(kib * 1024)
        try:
            thread = threading.Thread(target=call)
            thread.start()
        finally:
            threading.stack_size(previous)
        thread.join()
        assert seen == [answer]
