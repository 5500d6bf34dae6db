import pytest

import kovra
from kovra import (Box, ExternalResource, FormatResult, FunctorContext, FunctorOutput,
                   KovraFunctorInfo, Language, ParseResult, ResolvedValue)


class TestFunctorOutput:
    @pytest.mark.parametrize("name, shown", [("x", "FunctorOutput(name='x')"),
                                             ("", "FunctorOutput(name='')"),
                                             ("it's", "FunctorOutput(name='it's')")])
    def test_repr_shows_name_unescaped(self, name, shown):
        assert repr(FunctorOutput(name)) == shown

    def test_construction_forms(self):
        assert FunctorOutput().name == "" and FunctorOutput().options == []
        out = FunctorOutput(name="x", options=["?", "0"])
        assert (out.name, out.options) == ("x", ["?", "0"])
        with pytest.raises(TypeError):
            FunctorOutput("x", ["a"], "extra")
        with pytest.raises(TypeError):
            FunctorOutput(name="x", other=1)

    def test_options_read_as_copy(self):
        out = FunctorOutput("x", ["a"])
        out.options.append("b")
        assert out.options == ["a"]
        out.options = ("a", "b")
        assert out.options == ["a", "b"]
        with pytest.raises(TypeError):
            out.options = "ab"
        assert out.options == ["a", "b"]


class TestFunctorContext:
    def test_defaults_equal_explicit_nones(self):
        for ctx in (FunctorContext(), FunctorContext(None, "", "", None)):
            assert ctx.context == {} and ctx.variables == {}
            assert ctx.parent == "" and ctx.segment == ""

    def test_maps_read_as_box_copies(self):
        ctx = FunctorContext({"a": 1}, "/p", "seg", Box(v={"w": 2}))
        box = ctx.context
        assert isinstance(box, Box) and box.a == 1
        box.a = 5
        assert ctx.context.a == 1
        assert ctx.variables == {"v": {"w": 2}}
        assert (ctx.parent, ctx.segment) == ("/p", "seg")

    def test_assignment_replaces_map_and_refuses_none(self):
        ctx = FunctorContext(context={"a": 1, "b": 2})
        ctx.context = [("c", 3)]
        assert ctx.context == {"c": 3}
        with pytest.raises(TypeError):
            ctx.context = None
        with pytest.raises(TypeError):
            ctx.variables = 5
        assert ctx.context == {"c": 3}

    def test_parent_must_be_text(self):
        with pytest.raises(TypeError):
            FunctorContext(None, 5)
        with pytest.raises(TypeError):
            FunctorContext().segment = 5


class TestParseResult:
    def test_keywords(self):
        assert ParseResult(unknown=1).success is False
        assert ParseResult(success=1).success is True
        assert ParseResult(success=None, message=b"m").message == "m"
        with pytest.raises(RuntimeError):
            ParseResult(success="yes")
        with pytest.raises(TypeError):
            ParseResult(True)

    def test_outputs_sorted_copies(self):
        b, a = ResolvedValue(), ResolvedValue()
        b.value, a.value = "B", "A"
        result = ParseResult(outputs={"b": b, "a": a})
        outputs = result.outputs
        assert list(outputs) == ["a", "b"]
        assert outputs["a"] is not a and outputs["a"].value == "A"
        outputs["a"].value = "changed"
        assert result.outputs["a"].value == "A"
        assert list(ParseResult(outputs=[("k", a)]).outputs) == ["k"]

    @pytest.mark.parametrize("outputs, error", [({"a": 1}, RuntimeError),
                                                ({"a": None}, RuntimeError),
                                                ({1: ResolvedValue()}, RuntimeError),
                                                (5, TypeError)])
    def test_bad_outputs(self, outputs, error):
        with pytest.raises(error):
            ParseResult(outputs=outputs)

    def test_outputs_read_only(self):
        with pytest.raises(AttributeError):
            ParseResult().outputs = {}


class TestFormatResult:
    def test_keywords_and_attributes(self):
        result = FormatResult(success=True, message="m", output="o", matches=("o", "p"))
        assert (result.success, result.message, result.output, result.matches) == \
            (True, "m", "o", ["o", "p"])
        with pytest.raises(RuntimeError):
            FormatResult(matches="o")
        with pytest.raises(TypeError):
            result.matches = "o"
        assert result.matches == ["o", "p"]


class TestResources:
    def test_defaults_and_base(self):
        assert ExternalResource().language == Language.Other
        info = KovraFunctorInfo(name="f", aliases=["g"], language=Language.Python)
        assert isinstance(info, ExternalResource)
        assert not isinstance(ExternalResource(), KovraFunctorInfo)
        assert (info.uid, info.name, info.aliases, info.language) == \
            ("", "f", ["g"], Language.Python)

    @pytest.mark.parametrize("cls, kwargs", [(ExternalResource, {"uid": 5}),
                                             (ExternalResource, {"language": None}),
                                             (ExternalResource, {"language": 0}),
                                             (KovraFunctorInfo, {"aliases": "g"})])
    def test_bad_keywords(self, cls, kwargs):
        with pytest.raises(RuntimeError):
            cls(**kwargs)

    def test_language_accepts_members_only(self):
        res = ExternalResource()
        old = res.language
        with pytest.raises(TypeError):
            res.language = 0
        res.language = Language.Python
        assert (old, res.language) == (Language.Other, Language.Python)

    def test_no_foreign_attributes(self):
        for obj in (FunctorOutput(), FunctorContext(), ParseResult(), FormatResult(),
                    ExternalResource(), KovraFunctorInfo()):
            with pytest.raises(AttributeError):
                obj.no_such_field = 1

    def test_docstrings(self):
        assert kovra.FunctorOutput.__doc__ == \
            "Named functor output channel and its valid option set."
        assert kovra.ParseResult.__doc__ == "Output of a functor parse operation."
