"""PlaceholderValue: a marker text stored in contexts."""
import pytest

from kovra import Box, PlaceholderValue


def test_class_shape():
    assert PlaceholderValue.__doc__ == "Explicit placeholder marker used during path generation."
    assert PlaceholderValue().value() == ""
    assert callable(PlaceholderValue("x").value)


@pytest.mark.parametrize("given, text", [("x", "x"), (b"x", "x"), (bytearray(b"y"), "y"),
                                         ("it's", "it's"), ("", "")])
def test_text_forms(given, text):
    marker = PlaceholderValue(value=given)
    assert marker.value() == text
    assert str(marker) == text
    assert repr(marker) == f"PlaceholderValue('{text}')"


@pytest.mark.parametrize("style", ["", ">5", "03d", "x<10", "s"])
def test_format_ignores_the_style(style):
    marker = PlaceholderValue("x")
    assert format(marker, style) == "x"
    assert f"{marker:{style}}" == "x"


@pytest.mark.parametrize("given", [5, None, 1.5, ["x"]])
def test_refused_values(given):
    with pytest.raises(TypeError):
        PlaceholderValue(given)


def test_identity_and_no_setter():
    a, b = PlaceholderValue("x"), PlaceholderValue("x")
    assert a != b and a == a
    assert len({a, b}) == 2
    with pytest.raises(AttributeError):
        a.other = 1


def test_survives_a_box_as_a_copy():
    box = Box(p=PlaceholderValue("v"))
    first, second = box.p, box.to_dict()["p"]
    assert isinstance(first, PlaceholderValue) and first is not second
    assert first.value() == second.value() == "v"
