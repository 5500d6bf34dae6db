"""Module initialisation: attributes, submodules, the JSON encoder hook and set_log_level."""
import importlib.machinery
import json
import os
import subprocess
import sys
import textwrap

import pytest

import kovra
from kovra import Box, PlaceholderValue

SUBMODULES = {
    "FunctorParams": "Functor output parameter constants",
    "interfaces": "Abstract interfaces",
    "resolvers": "Resolver implementations",
    "segmenters": "Segmenter implementations",
    "functors": "Functor implementations",
    "core": "Core components: Registry, ExpressionParser, etc.",
}


def run_python(code, **env):
    """Runs code in a fresh interpreter that imports the same module."""
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), **env)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=120, env=environment)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_docstring_and_file_suffix():
    assert kovra.__doc__ == "Schema-driven path and URI resolver bindings for the Kovra C++ core."
    assert kovra.__file__.endswith(importlib.machinery.EXTENSION_SUFFIXES[0])


def test_attributes_are_set_in_order():
    names = list(vars(kovra))
    order = ["Verbosity", "SegmentFlags", "ResolverStatus", "ExpressionMode", "Language",
             "FunctorParams", "Box", "PlaceholderValue", "KovraSchema", "interfaces", "resolvers",
             "segmenters", "functors", "core", "GenericResolver", "set_verbosity",
             "set_log_level"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)


@pytest.mark.parametrize("name, doc", SUBMODULES.items())
def test_submodules_are_entered_under_dotted_names(name, doc):
    module = getattr(kovra, name)
    assert sys.modules[f"kovra.{name}"] is module
    assert module.__name__ == f"kovra.{name}"
    assert module.__doc__ == doc


def test_dotted_imports_in_a_fresh_interpreter():
    out = run_python("""
        import kovra.core
        from kovra.resolvers import GenericResolver
        import kovra
        print(kovra.core.__doc__, GenericResolver is kovra.GenericResolver)
    """)
    assert out.strip() == "Core components: Registry, ExpressionParser, etc. True"


def test_aliases_are_the_submodule_objects():
    assert kovra.GenericResolver is kovra.resolvers.GenericResolver
    assert kovra.set_verbosity is kovra.resolvers.set_verbosity


class TestJsonHook:
    @pytest.mark.parametrize("value", [
        Box(a={"b": [1, Box(c=2)]}),
        {"outer": Box(x=1)},
        [Box(), Box(n=None)],
    ])
    def test_box_is_written_as_its_plain_dict(self, value):
        def plain(v):
            if isinstance(v, Box):
                return plain(v.to_dict())
            if isinstance(v, dict):
                return {k: plain(x) for k, x in v.items()}
            if isinstance(v, list):
                return [plain(x) for x in v]
            return v
        assert json.dumps(value) == json.dumps(plain(value))

    def test_box_subclass_is_written_too(self):
        class Sub(Box):
            pass
        assert json.dumps(Sub(a=1)) == '{"a": 1}'

    @pytest.mark.parametrize("value", [object(), Box(p=PlaceholderValue("x"))])
    def test_other_objects_meet_the_encoders_error(self, value):
        with pytest.raises(TypeError, match="is not JSON serializable"):
            json.dumps(value)

    def test_encoder_with_its_own_default_bypasses_the_hook(self):
        class Own(json.JSONEncoder):
            def default(self, o):
                return "own"
        assert json.dumps(Box(a=1), cls=Own) == '"own"'

    def test_hook_state_lives_on_the_encoder_class(self):
        assert "_kovra_box_default" in vars(json.JSONEncoder)
        assert json.JSONEncoder.default.__name__ == "default"

    def test_existing_hook_is_left_alone(self):
        out = run_python("""
            import json
            original = json.JSONEncoder.default
            json.JSONEncoder._kovra_box_default = "taken"
            import kovra
            print(json.JSONEncoder.default is original, json.JSONEncoder._kovra_box_default)
        """)
        assert out.split() == ["True", "taken"]


class TestSetLogLevel:
    @pytest.mark.parametrize("level", ["debug", "info", "warn", "error", "off", "DEBUG",
                                       "warning", ""])
    def test_any_text_returns_none(self, level):
        assert kovra.set_log_level(level) is None

    def test_signature(self):
        assert kovra.set_log_level.__doc__.startswith(
            "set_log_level(level: str) -> None\n\nSet the spdlog log level (debug/info/warn/error/off)")
        with pytest.raises(TypeError):
            kovra.set_log_level(1)

    def test_core_loggers_follow_only_the_verbosity(self, example_schemas):
        if not hasattr(kovra.resolvers, "set_verbosity"):
            pytest.skip("set_verbosity is not bound")
        code = """
            import kovra
            kovra.set_verbosity(kovra.Verbosity.Info)
            resolver = kovra.GenericResolver()
            resolver.context_from_path("/mnt/prod/demo")
            kovra.set_log_level("off")
            resolver.context_from_path("/mnt/prod/one")
            kovra.set_log_level("debug")
            resolver.context_from_path("/mnt/prod/two")
        """
        out = run_python(code, KOVRA_SCHEMA_PATH=str(example_schemas))
        for path in ("/mnt/prod/demo", "/mnt/prod/one", "/mnt/prod/two"):
            assert f"contextFromPath: {path}" in out
        # Walk decisions are debug lines of the core, shown only from Flow on.
        assert "Resolving segment" not in out
        flow = run_python(code.replace("Verbosity.Info", "Verbosity.Flow"),
                          KOVRA_SCHEMA_PATH=str(example_schemas))
        assert "Resolving segment" in flow


class TestSubInterpretersMendedFaults:
    """The module belongs to the main interpreter: a first import in a sub-interpreter is
    refused with ImportError at once (it used to wait forever), and the main interpreter
    imports it afterwards as usual."""

    REFUSAL = "kovra cannot be imported in a sub-interpreter: import it in the main interpreter"
    INSIDE = textwrap.dedent("""
        try:
            import kovra
            print("imported")
        except ImportError as error:
            print("refused:", error)
    """)

    @pytest.mark.parametrize("runner", ["_testcapi", "_xxsubinterpreters"])
    def test_first_import_in_a_sub_interpreter(self, runner):
        pytest.importorskip(runner)
        run = {"_testcapi": "_testcapi.run_in_subinterp(INSIDE)",
               "_xxsubinterpreters": "_xxsubinterpreters.run_string(_xxsubinterpreters.create(), INSIDE)"}
        out = run_python(f"""
            import {runner}, sys
            INSIDE = {self.INSIDE!r}
            {run[runner]}
            sys.stdout.flush()
            import kovra
            print(kovra.GenericResolver().schema_from_path("/nowhere"))
        """)
        assert out.splitlines() == [f"refused: {self.REFUSAL}", "None"]
