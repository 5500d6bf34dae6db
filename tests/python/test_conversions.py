"""Values crossing between Python objects and the core's dynamic values."""
import os
import subprocess
import sys
import textwrap

import pytest

import kovra
from kovra import Box, ExpressionInput, KovraConfig, KovraSchemaInfo, PlaceholderValue, ResolvedValue

CAST_ERROR = "Unable to cast Python instance of type "


class IntSub(int):
    pass


class StrSub(str):
    pass


class DictSub(dict):
    pass


def roundtrip(value):
    """One value into the core and back out."""
    record = ResolvedValue()
    record.value = value
    return record.value


@pytest.mark.parametrize("given, expected, kind", [
    (None, None, type(None)),
    (True, True, bool),
    (False, False, bool),
    (1, 1, int),
    (2147483647, 2147483647, int),
    (-2147483648, -2147483648, int),
    (IntSub(7), 7, int),
    (1.5, 1.5, float),
    (2.0, 2.0, float),
    ("é", "é", str),
    (StrSub("s"), "s", str),
    (b"ab", "ab", str),
    (bytearray(b"ab"), "ab", str),
    ([], [], list),
    ([1, "a", None], [1, "a", None], list),
    ({}, {}, Box),
    (DictSub(k=1), {"k": 1}, Box),
])
def test_values_cross_both_ways(given, expected, kind):
    back = roundtrip(given)
    assert type(back) is kind
    assert back == expected


def test_placeholder_crosses_as_a_copy():
    marker = PlaceholderValue("x")
    back = roundtrip(marker)
    assert isinstance(back, PlaceholderValue) and back is not marker
    assert back.value() == "x"


@pytest.mark.parametrize("value, type_text", [
    ((1, 2), "<class 'tuple'>"),
    ({1}, "<class 'set'>"),
    (kovra.Verbosity.Info, "<class 'kovra.Verbosity'>"),
    (object(), "<class 'object'>"),
    (2147483648, "<class 'int'>"),
    (-2147483649, "<class 'int'>"),
    ({1: "x"}, "<class 'int'>"),
    ([1, (2,)], "<class 'tuple'>"),
    ({"a": {"b": {3}}}, "<class 'set'>"),
    ("\ud800", "<class 'str'>"),
])
def test_unsupported_values_raise_the_detailed_cast_error(value, type_text):
    record = ResolvedValue()
    record.value = "kept"
    with pytest.raises(RuntimeError) as caught:
        record.value = value
    assert str(caught.value).startswith(CAST_ERROR + type_text + " to C++ type '")
    assert record.value == "kept"


def test_nested_dicts_become_maps_and_come_back_by_depth():
    box = Box({"a": {"b": [1, {"c": 2}]}})
    plain = box.to_dict()
    assert type(plain["a"]) is dict
    inner = plain["a"]["b"][1]
    assert type(inner) is Box and inner == {"c": 2}
    assert plain == {"a": {"b": [1, {"c": 2}]}}


def test_dict_keys_are_texts_and_a_later_equal_key_replaces():
    assert Box({b"k": 1}).to_dict() == {"k": 1}
    assert Box({"k": 1, b"k": 2}).to_dict() == {"k": 2}


def test_a_box_inside_a_dict_is_copied():
    inner = Box(c=1)
    outer = Box({"inner": inner})
    inner.c = 2
    assert outer.inner.c == 1


def test_invalid_utf8_from_the_core_comes_back_as_python_file_names_do():
    box = Box(t=b"\xff")
    assert box.t == "\udcff" == os.fsdecode(b"\xff")
    assert Box(t=box.t) == box


class TestMapArguments:
    """Setters that take a map: a Box, a dict, or whatever dict() accepts."""

    @pytest.mark.parametrize("given", [Box(a=1), {"a": 1}, DictSub(a=1), [("a", 1)]])
    def test_accepted_forms(self, given):
        config = KovraConfig()
        config.global_variables = given
        assert config.global_variables == {"a": 1}

    def test_dict_constructor_error_propagates_unchanged(self):
        config = KovraConfig()
        with pytest.raises(TypeError, match="not iterable"):
            config.global_variables = 5


@pytest.mark.parametrize("given, expected", [(None, None), ("", ""), ("p", "p"), (b"p", "p")])
def test_optional_texts(given, expected):
    info = KovraSchemaInfo()
    info.path = given
    assert info.path == expected


def test_optional_text_refuses_a_number():
    with pytest.raises(RuntimeError, match=CAST_ERROR + "<class 'int'>"):
        KovraSchemaInfo().path = 5


@pytest.mark.parametrize("given, expected, kind", [
    (False, False, bool),
    (1, 1, int),
    (1.5, 1.5, float),
    ("x", "x", str),
    (b"x", "x", str),
])
def test_functor_inputs(given, expected, kind):
    item = ExpressionInput()
    item.value = given
    assert type(item.value) is kind and item.value == expected


@pytest.mark.parametrize("given", [None, 2147483648, (1,)])
def test_functor_inputs_refused(given):
    item = ExpressionInput()
    with pytest.raises(RuntimeError, match=CAST_ERROR):
        item.value = given


class TestStringListFilters:
    """Endpoint and schema filters: None, one text, or a sequence of texts."""

    @pytest.fixture
    def resolve(self, example_schema_env):
        resolver = kovra.GenericResolver()
        return lambda endpoint: resolver.context_from_path("/mnt/prod/demo", endpoint=endpoint)

    def test_one_text_and_sequences_agree(self, resolve):
        expected = resolve(["project"]).status
        for given in ("project", ("project",), StrSub("project")):
            assert resolve(given).status == expected

    @pytest.mark.parametrize("given", [5, b"project", bytearray(b"p"), {"project": 1}, {"project"},
                                       (p for p in ["project"]), ["project", 5]])
    def test_refused(self, resolve, given):
        with pytest.raises(RuntimeError, match=CAST_ERROR):
            resolve(given)


@pytest.mark.parametrize("key, found", [
    ("", False),
    (".", True),
    ("a", True),
    ("a.", True),
    ("a.b", True),
    ("a.b.c", False),
    ("a..b", False),
    ("l.x", False),
    ("p.x", False),
    ("dotted.key", False),
    ("n", True),
])
def test_dotted_key_lookup(key, found):
    box = Box({"": 0, "a": {"b": 1}, "l": [{"x": 1}], "p": PlaceholderValue("x"),
               "dotted.key": 1, "n": None})
    assert (key in box) is found


class TestConversionDepthIsBounded:
    """Deep or self-containing data raises an error instead of overflowing the stack."""

    @staticmethod
    def deep_dict(depth):
        value = {}
        for _ in range(depth):
            value = {"a": value}
        return value

    @staticmethod
    def deep_list(depth):
        value = []
        for _ in range(depth):
            value = [value]
        return value

    def self_containing(self):
        d = {}
        d["d"] = d
        lst = []
        lst.append(lst)
        mixed = {"l": []}
        mixed["l"].append(mixed)
        return [d, lst, mixed]

    @pytest.mark.parametrize("kind", ["dict", "list", "self"])
    def test_python_data(self, kind):
        values = {"dict": lambda: [self.deep_dict(100_000)],
                  "list": lambda: [self.deep_list(100_000)],
                  "self": self.self_containing}[kind]()
        for value in values:
            with pytest.raises((RecursionError, RuntimeError)):
                Box(data={"v": value})
            box = Box()
            with pytest.raises((RecursionError, RuntimeError)):
                box.v = value
            assert "v" not in box
            with pytest.raises((RecursionError, RuntimeError)):
                KovraConfig().global_variables = {"v": value}

    def test_moderate_depth_still_converts(self):
        value = self.deep_dict(200)
        assert Box(value).to_dict() == value

    def test_deep_core_data(self):
        box = Box()
        for _ in range(1500):
            box = Box(a=box)
        assert isinstance(box.a, Box)
        for convert in (Box.to_dict, repr, str, lambda b: b == {}):
            with pytest.raises((RecursionError, RuntimeError)):
                convert(box)
        holder = ResolvedValue()
        holder.value = [box]
        with pytest.raises((RecursionError, RuntimeError)):
            holder.value[0].to_dict()

    def test_raised_recursion_limit_cannot_overflow_the_stack(self):
        # Run apart: a failure here would be a crash.
        code = textwrap.dedent("""
            import sys, kovra
            sys.setrecursionlimit(10**7)
            value = {}
            for _ in range(100_000):
                value = {"a": value}
            try:
                kovra.Box(value)
            except RecursionError:
                print("refused")
            box = kovra.Box()
            for _ in range(5000):
                box = kovra.Box(a=box)
            try:
                box.to_dict()
            except RecursionError:
                print("refused")
        """)
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              timeout=300)
        assert done.returncode == 0, done.stderr
        assert done.stdout.split() == ["refused", "refused"]


def test_parsed_rules_come_back_as_expression_graphs(example_schema_env):
    loader = kovra.core.FileSchemaLoader(kovra.core.Registry("conversions"))
    loader.preload()
    rule = loader.load_schema("production").root_segments[0].parse[0]
    assert type(rule) is dict
    assert isinstance(rule["parsed"], kovra.KovraExpressionGraph)
    assert isinstance(rule["targets"], Box)


class TestSmallThreadStackMendedFaults:
    """Deep values on a thread with a small stack: RecursionError or a result, never a crash."""

    CODE = textwrap.dedent("""
        import sys, threading, kovra
        size = int(sys.argv[1])
        value = {}
        for _ in range(990):
            value = {"a": value}
        core = kovra.Box()
        for _ in range(990):
            core = kovra.Box(a=core)
        outcome = []
        def convert():
            for step in (lambda: kovra.Box(value), lambda: kovra.Box(v=[value]),
                         lambda: kovra.KovraConfig(global_variables=value), core.to_dict):
                try:
                    step()
                    outcome.append("ok")
                except RecursionError:
                    outcome.append("refused")
        if size:
            threading.stack_size(size)
            thread = threading.Thread(target=convert)
            thread.start()
            thread.join()
        else:
            convert()
        print(" ".join(outcome))
    """)

    @pytest.mark.parametrize("size", [256 * 1024, 512 * 1024])
    def test_a_small_stack_refuses_instead_of_crashing(self, size):
        done = subprocess.run([sys.executable, "-c", self.CODE, str(size)], capture_output=True,
                              text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        assert len(done.stdout.split()) == 4 and set(done.stdout.split()) <= {"ok", "refused"}

    def test_the_main_thread_still_converts_990_levels(self):
        done = subprocess.run([sys.executable, "-c", self.CODE, "0"], capture_output=True,
                              text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        assert done.stdout.split() == ["ok"] * 4
