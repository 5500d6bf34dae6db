"""KovraResolveMatch, KovraContextResolve and KovraPathResolve built from Python."""
import pytest

from kovra import Box, KovraContextResolve, KovraPathResolve, KovraResolveMatch, ResolverStatus

SUCCESS, PARTIAL, ERROR = ResolverStatus.SUCCESS, ResolverStatus.PARTIAL, ResolverStatus.ERROR

CONTEXT_TEXTS = ["source_path", "resolved_path", "unresolved_path", "schema_uid", "schema_endpoint",
                 "schema_endpoint_path"]
PATH_TEXTS = ["resolved_path", "schema_uid", "schema_endpoint", "schema_endpoint_path",
              "furthest_segment"]


def test_docstrings():
    assert KovraResolveMatch.__doc__ == "Single candidate match produced during path or context resolution."
    assert KovraContextResolve.__doc__ == "Result object returned by `context_from_path`."
    assert KovraPathResolve.__doc__ == "Result object returned by `path_from_context`."


@pytest.mark.parametrize("cls, texts", [
    (KovraResolveMatch, CONTEXT_TEXTS), (KovraContextResolve, CONTEXT_TEXTS), (KovraPathResolve, PATH_TEXTS),
])
def test_defaults(cls, texts):
    result = cls()
    assert result.status == ResolverStatus.NONE
    assert all(getattr(result, name) is None for name in texts)
    assert isinstance(result.context, Box) and result.context == {}
    assert result.used_deprecated_traversal is False
    if cls is not KovraResolveMatch:
        assert result.matches == []
    if cls is KovraPathResolve:
        assert result.missing_context == []
        assert not hasattr(result, "source_path") and not hasattr(result, "unresolved_path")


def test_context_resolve_keywords():
    result = KovraContextResolve(status=SUCCESS | ResolverStatus.AMBIGUOUS, source_path="/s",
                                 resolved_path=b"/r", unresolved_path="", context={"a": {"b": 1}},
                                 schema_uid="u", schema_endpoint="e", schema_endpoint_path="p.q",
                                 used_deprecated_traversal=1, matches=[KovraResolveMatch()], other=5)
    assert int(result.status) == 9
    assert (result.source_path, result.resolved_path, result.unresolved_path) == ("/s", "/r", "")
    assert (result.schema_uid, result.schema_endpoint, result.schema_endpoint_path) == ("u", "e", "p.q")
    assert result.context == {"a": {"b": 1}} and isinstance(result.context.a, Box)
    assert result.used_deprecated_traversal is True


def test_path_resolve_keywords():
    result = KovraPathResolve(status=PARTIAL, resolved_path="/r", context=Box(k="v"),
                              missing_context=("a", "b.c"), schema_uid="u", schema_endpoint="e",
                              schema_endpoint_path="p", used_deprecated_traversal=None,
                              furthest_segment="seg", source_path="ignored")
    assert result.status == PARTIAL
    assert result.missing_context == ["a", "b.c"]
    assert (result.resolved_path, result.schema_uid, result.furthest_segment) == ("/r", "u", "seg")
    assert result.context == {"k": "v"} and result.used_deprecated_traversal is False


@pytest.mark.parametrize("cls", [KovraContextResolve, KovraPathResolve])
@pytest.mark.parametrize("key, value, error", [
    ("status", 1, RuntimeError), ("status", None, RuntimeError), ("resolved_path", 5, RuntimeError),
    ("schema_uid", ["u"], RuntimeError), ("used_deprecated_traversal", "yes", RuntimeError),
    ("context", 5, TypeError), ("context", {1: "a"}, RuntimeError),
])
def test_keyword_errors(cls, key, value, error):
    with pytest.raises(error):
        cls(**{key: value})


@pytest.mark.parametrize("value", [None, "ab", b"ab", 5, {"a"}, ["a", 1]])
def test_missing_context_must_be_a_list_of_texts(value):
    with pytest.raises(RuntimeError):
        KovraPathResolve(missing_context=value)


@pytest.mark.parametrize("cls", [KovraContextResolve, KovraPathResolve])
def test_none_keywords_leave_defaults(cls):
    result = cls(context=None, resolved_path=None, schema_uid=None)
    assert result.context == {} and result.resolved_path is None and result.schema_uid is None


def test_constructor_forms():
    with pytest.raises(TypeError):
        KovraContextResolve(SUCCESS)
    with pytest.raises(TypeError):
        KovraPathResolve(SUCCESS)
    with pytest.raises(TypeError):
        KovraResolveMatch(status=SUCCESS)


class TestMatchesOrSelf:
    @pytest.mark.parametrize("cls", [KovraContextResolve, KovraPathResolve])
    @pytest.mark.parametrize("fields, synthesised", [
        ({"status": SUCCESS, "resolved_path": "/r"}, True),
        ({"status": PARTIAL, "schema_uid": "u"}, True),
        ({"status": SUCCESS, "schema_endpoint": "e"}, True),
        ({"status": ResolverStatus.NONE, "resolved_path": "/r"}, True),
        ({"status": ERROR | SUCCESS, "resolved_path": "/r"}, True),
        ({"status": ERROR, "resolved_path": "/r", "schema_uid": "u"}, False),
        ({"status": SUCCESS, "schema_endpoint_path": "a.b"}, False),
        ({"status": SUCCESS, "context": {"a": 1}}, False),
    ])
    def test_when_a_result_stands_for_itself(self, cls, fields, synthesised):
        result = cls(**fields)
        assert len(result.matches) == (1 if synthesised else 0)

    def test_source_path_alone_gives_nothing(self):
        assert KovraContextResolve(status=SUCCESS, source_path="/s", unresolved_path="/x").matches == []

    def test_context_resolve_copies_all_fields(self):
        result = KovraContextResolve(status=PARTIAL | ResolverStatus.AMBIGUOUS, source_path="/s",
                                     resolved_path="/r", unresolved_path="/x", context={"a": 1},
                                     schema_uid="u", schema_endpoint="e", schema_endpoint_path="p",
                                     used_deprecated_traversal=True)
        [match] = result.matches
        assert type(match) is KovraResolveMatch
        assert match.status == result.status
        for name in CONTEXT_TEXTS + ["used_deprecated_traversal"]:
            assert getattr(match, name) == getattr(result, name)
        assert match.context == {"a": 1}

    def test_path_resolve_leaves_source_and_rest_absent(self):
        result = KovraPathResolve(status=SUCCESS, schema_endpoint="e", furthest_segment="f",
                                  resolved_path="/r", missing_context=["k"], used_deprecated_traversal=True)
        [match] = result.matches
        assert match.schema_endpoint == "e" and match.resolved_path == "/r"
        assert match.source_path is None and match.unresolved_path is None
        assert match.used_deprecated_traversal is True
        assert not hasattr(match, "furthest_segment") and not hasattr(match, "missing_context")

    def test_each_read_is_new(self):
        result = KovraContextResolve(status=SUCCESS, resolved_path="/r")
        first, second = result.matches, result.matches
        assert first is not second and first[0] is not second[0]
        first.clear()
        assert len(result.matches) == 1


class TestReadOnlyCopies:
    @pytest.mark.parametrize("cls, name", [
        (KovraResolveMatch, "status"), (KovraContextResolve, "status"), (KovraPathResolve, "resolved_path"),
        (KovraContextResolve, "matches"), (KovraPathResolve, "missing_context"), (KovraPathResolve, "colour"),
    ])
    def test_no_assignment(self, cls, name):
        with pytest.raises(AttributeError):
            setattr(cls(), name, None)

    def test_context_box_is_a_copy(self):
        result = KovraContextResolve(context={"a": 1})
        read = result.context
        read["b"] = 2
        read.a = 3
        assert result.context == {"a": 1}

    def test_missing_context_list_is_a_copy(self):
        result = KovraPathResolve(missing_context=["a"])
        result.missing_context.append("b")
        assert result.missing_context == ["a"]

    def test_identity_only(self):
        a, b = KovraResolveMatch(), KovraResolveMatch()
        assert a != b
        hash(a)
