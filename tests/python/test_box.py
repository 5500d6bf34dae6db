"""Box: the dictionary-like face of the core's nested maps."""
import copy
import gc
import json
import pickle
import pprint

import pytest

from kovra import Box, PlaceholderValue


def test_class_shape():
    assert Box.__doc__ == "Dictionary-like wrapper for nested resolver context data."
    assert Box.get.__doc__.strip().endswith("Return a value by key with an optional default.")
    assert Box.to_dict.__doc__.strip().endswith("Convert the box to a plain Python dictionary.")
    assert Box.__hash__ is None
    with pytest.raises(TypeError):
        hash(Box())


@pytest.mark.parametrize("make, keys", [
    (lambda: Box(), []),
    (lambda: Box(Box(a=1)), ["a"]),
    (lambda: Box(data=Box(a=1)), ["a"]),
    (lambda: Box({"x": 1}), ["x"]),
    (lambda: Box(data={"x": 1}), ["x"]),
    (lambda: Box(data=1), ["data"]),
    (lambda: Box(b=1, a=2), ["a", "b"]),
])
def test_construction_forms(make, keys):
    assert list(make()) == keys


def test_construction_refuses_other_positionals():
    for given in (1, [("a", 1)], None):
        with pytest.raises(TypeError):
            Box(given)
    with pytest.raises(RuntimeError):
        Box(x=2147483648)


def test_attribute_and_item_reads():
    box = Box(a={"b": 1})
    assert box.a == {"b": 1} and isinstance(box.a, Box)
    assert box["a"] == {"b": 1}
    assert box.missing == Box() and isinstance(box.missing, Box)
    assert hasattr(Box(), "anything")
    with pytest.raises(KeyError) as caught:
        Box()["x"]
    assert caught.value.args == ("x",)
    with pytest.raises(KeyError):
        box["a.b"]
    assert box.get("a.b") is None
    marker = object()
    assert box.get("zz", marker) is marker
    assert box.get(key="a", default=None) == {"b": 1}
    assert Box(k=1)[b"k"] == 1
    with pytest.raises(TypeError):
        box[1]


def test_reads_are_copies_and_writes_replace():
    box = Box(a={"b": 1})
    box.a["b"] = 2
    box.a.b = 3
    box.missing.b = 1
    assert box.to_dict() == {"a": {"b": 1}}
    box.a = {"b": 2}
    box["c"] = [1]
    assert box.to_dict() == {"a": {"b": 2}, "c": [1]}


def test_method_names_as_entries():
    box = Box()
    box.keys = 5
    assert callable(box.keys) and box["keys"] == 5


def test_refused_value_leaves_the_box_unchanged():
    box = Box(a=1)
    with pytest.raises(RuntimeError):
        box.t = (1, 2)
    with pytest.raises(RuntimeError):
        box["a"] = {1}
    assert box.to_dict() == {"a": 1}


def test_delete():
    box = Box(a=1, b=2)
    del box["a"]
    assert list(box) == ["b"]
    with pytest.raises(KeyError) as caught:
        del box["a"]
    assert caught.value.args == ("a",)


@pytest.mark.parametrize("key, found", [
    ("a", True), ("a.b", True), ("a.c", False), ("a.b.c", False), ("", False),
    ("x.y", False), ("n.z", True),
])
def test_membership_walks_dotted_paths(key, found):
    box = Box({"a": {"b": 1}, "x.y": 1, "n": {"z": None}})
    assert (key in box) is found


def test_size_truth_and_order():
    assert len(Box(a=1, b=2)) == 2
    assert not Box() and Box(a=None)
    box = Box(b=1, a=2)
    assert list(box) == box.keys() == ["a", "b"]
    assert box.values() == [2, 1]
    assert box.items() == [("a", 2), ("b", 1)]
    assert type(iter(box)).__name__ == "iterator"


@pytest.mark.parametrize("box, text", [
    (Box(a=1), "{'a': 1}"),
    (Box(a=[{"b": 1}]), "{'a': [Box({'b': 1})]}"),
    (Box(a={"b": None}), "{'a': {'b': None}}"),
    (Box(p=PlaceholderValue("x")), "{'p': PlaceholderValue('x')}"),
])
def test_text_forms(box, text):
    assert str(box) == text
    assert repr(box) == f"Box({text})"


@pytest.mark.parametrize("left, right, equal", [
    (Box(k=1), {"k": 1}, True),
    ({"k": 1}, Box(k=1), True),
    (Box(), Box(), True),
    (Box(a={"b": 1}), Box(a=Box(b=1)), True),
    (Box(k=1), {"k": 2}, False),
    (Box(), [], False),
    (Box(), None, False),
])
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


def test_dict_and_unpacking_accept_a_box():
    plain = dict(Box(a={"b": 1}))
    assert type(plain) is dict and type(plain["a"]) is Box
    assert {**Box(a=1)} == {"a": 1}


def test_json_writes_a_box_as_its_plain_dict():
    box = Box(a={"b": [1, Box(c=2)]})
    assert json.dumps(box) == json.dumps({"a": {"b": [1, {"c": 2}]}})


class TestIteratingWhileChanged:
    """An iterator walks the keys present when it started, whatever the Box does meanwhile."""

    @pytest.mark.parametrize("change", [
        lambda box: box.__delitem__("b"),
        lambda box: [box.__delitem__(k) for k in list(box)],
        lambda box: box.__setitem__("aa", 1),
        lambda box: box.__setitem__("b", {"deep": [1, 2]}),
    ])
    def test_changes_during_iteration(self, change):
        box = Box(a=1, b=2, c=3)
        it = iter(box)
        assert next(it) == "a"
        change(box)
        assert list(it) == ["b", "c"]

    def test_many_changes_while_walking(self):
        box = Box({f"k{i:03}": i for i in range(200)})
        seen = []
        for key in box:
            seen.append(key)
            for other in list(box)[:3]:
                del box[other]
            box[key + "x"] = 1
        assert seen == [f"k{i:03}" for i in range(200)]

    def test_iterator_keeps_the_box_alive(self):
        it = iter(Box(a=1, b=2))
        gc.collect()
        assert list(it) == ["a", "b"]


class TestBoxWithTheStandardLibraryMendedFaults:
    """copy, pickle and pprint see what a Box defines; a missing entry is an empty Box only by its name."""

    @staticmethod
    def context():
        return Box(shot={"name": "sh0040", "number": 40}, files=[{"v": 1}, "x"], label="\udcff",
                   long="n" * 100)

    @pytest.mark.parametrize("name", ["__array__", "__length_hint__", "_repr_html_",
                                      "_ipython_display_", "__"])
    def test_special_names_that_it_lacks_are_missing_attributes(self, name):
        with pytest.raises(AttributeError, match=f"'Box' object has no attribute '{name}'"):
            getattr(Box(), name)
        assert not hasattr(Box(a=1), name)
        assert getattr(Box({name: 1}), name) == 1  # an entry of that name is still read

    @pytest.mark.parametrize("name", ["missing", "_private", "private_", "_"])
    def test_other_missing_names_still_read_as_empty_boxes(self, name):
        assert getattr(Box(), name) == Box()

    @pytest.mark.parametrize("copy_", [copy.copy, copy.deepcopy])
    def test_copies_are_equal_and_apart(self, copy_):
        box = self.context()
        copied = copy_(box)
        assert type(copied) is Box and copied == box
        copied.shot = {"name": "other"}
        assert box.shot.name == "sh0040"
        assert copy_({"k": box})["k"] == box

    @pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
    def test_pickles_as_its_dict_and_loads_back_equal(self, protocol):
        box = self.context()
        loaded = pickle.loads(pickle.dumps(box, protocol))
        assert type(loaded) is Box and loaded == box
        assert type(loaded.files[0]) is Box
        assert box.__reduce__() == (Box, (box.to_dict(),))

    def test_pprint_lays_it_out_as_a_dict(self):
        box = self.context()
        assert pprint.pformat(Box(a=1)) == repr(Box(a=1)) == "Box({'a': 1})"
        text = pprint.pformat(box, width=40)
        plain = pprint.pformat(box.to_dict(), width=40)
        assert text == "Box(" + plain.replace("\n", "\n    ") + ")"
        assert pprint.pformat({"ctx": box}, width=40).startswith("{'ctx': Box({")
        assert hash(type(box).__repr__) is not None
