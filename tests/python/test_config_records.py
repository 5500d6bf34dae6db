"""KovraConfig, KovraParseOptions, ResolvedValue and KovraSchemaInfo."""
import pytest

import kovra
from kovra import Box, KovraConfig, KovraParseOptions, KovraSchemaInfo, ResolvedValue, Verbosity


def test_docstrings():
    assert KovraConfig.__doc__ == "Resolver configuration values shared across schemas and functors."
    assert KovraParseOptions.__doc__ == "Options that constrain schema loading and resolver traversal."
    assert ResolvedValue.__doc__ == "Resolved output value that may carry ambiguity information."
    assert KovraSchemaInfo.__doc__ == "Metadata describing a discovered `.kovra` schema."


class TestKovraConfig:
    def test_defaults_and_ignored_keywords(self):
        for config in (KovraConfig(), KovraConfig(foo=1)):
            assert config.global_variables == {}
            assert config.functor_variables == {}
            assert config.placeholder_variables == {}
            assert config.case_sensitive is False

    def test_positional_argument_is_refused(self):
        with pytest.raises(TypeError):
            KovraConfig(1)

    @pytest.mark.parametrize("given, expected", [(True, True), (1, True), (0.0, False), (None, False)])
    def test_case_sensitive_keyword(self, given, expected):
        assert KovraConfig(case_sensitive=given).case_sensitive is expected

    def test_case_sensitive_text_keyword_and_attribute(self):
        with pytest.raises(RuntimeError, match="Unable to cast Python instance of type"):
            KovraConfig(case_sensitive="yes")
        config = KovraConfig()
        with pytest.raises(TypeError):
            config.case_sensitive = "yes"
        assert config.case_sensitive is False

    def test_maps_read_as_copies(self):
        config = KovraConfig(global_variables={"a": {"b": 1}}, functor_variables=Box(f={"x": "y"}))
        read = config.global_variables
        assert isinstance(read, Box) and isinstance(read.a, Box) and read.a.b == 1
        read["c"] = 2
        assert "c" not in config.global_variables
        assert config.functor_variables == {"f": {"x": "y"}}

    @pytest.mark.parametrize("name", ["global_variables", "functor_variables", "placeholder_variables"])
    def test_map_attributes(self, name):
        config = KovraConfig()
        setattr(config, name, [("k", 1)])
        assert getattr(config, name) == {"k": 1}
        setattr(config, name, Box(z=[1, "a"]))
        assert getattr(config, name) == {"z": [1, "a"]}
        with pytest.raises(TypeError):
            setattr(config, name, None)
        with pytest.raises(RuntimeError):
            setattr(config, name, {1: "x"})
        assert getattr(config, name) == {"z": [1, "a"]}

    def test_keyword_map_errors(self):
        with pytest.raises(TypeError):
            KovraConfig(global_variables=5)  # dict() refuses it
        with pytest.raises(RuntimeError):
            KovraConfig(placeholder_variables={"k": (1, 2)})

    def test_unknown_attribute(self):
        with pytest.raises(AttributeError):
            KovraConfig().colour = 1


class TestKovraParseOptions:
    def test_defaults(self):
        options = KovraParseOptions()
        assert options.include_deprecated is False
        assert options.allow_partial is True
        assert options.max_backtrack_iterations == 10
        assert options.verbosity == 0
        for hidden in ("endpoint", "schema", "segment_limit", "placeholders"):
            assert not hasattr(options, hidden)

    def test_keywords(self):
        options = KovraParseOptions(include_deprecated=1, allow_partial=None,
                                    max_backtrack_iterations=3, verbosity=Verbosity.Info, colour="red")
        assert (options.include_deprecated, options.allow_partial) == (True, False)
        assert (options.max_backtrack_iterations, options.verbosity) == (3, 1)

    def test_positional_argument_is_refused(self):
        with pytest.raises(TypeError):
            KovraParseOptions(True)

    @pytest.mark.parametrize("key", ["endpoint", "schema"])
    @pytest.mark.parametrize("value", [None, "a", ["a"], ("a", "b"), [], [b"raw", "a"]])
    def test_list_keywords_accepted(self, key, value):
        KovraParseOptions(**{key: value})

    @pytest.mark.parametrize("key", ["endpoint", "schema"])
    @pytest.mark.parametrize("value", [b"a", {"a": 1}, {"a"}, (v for v in "a"), ["a", 1], 5])
    def test_list_keywords_refused(self, key, value):
        with pytest.raises(RuntimeError):
            KovraParseOptions(**{key: value})

    @pytest.mark.parametrize("value, error", [
        (3, None), ((1, -1), None), ((1, 2, 3), None), (None, None),
        ((1,), IndexError), ([1, 2], RuntimeError), ((1, 2.5), RuntimeError), (1.0, RuntimeError),
    ])
    def test_segment_limit(self, value, error):
        if error is None:
            KovraParseOptions(segment_limit=value)
        else:
            with pytest.raises(error):
                KovraParseOptions(segment_limit=value)

    @pytest.mark.parametrize("value, error", [
        ({"a": "b"}, None), ({b"a": b"b"}, None), (None, None),
        ({"a": 1}, RuntimeError), ([("a", "b")], RuntimeError), ("ab", RuntimeError),
        (Box(a="b"), RuntimeError),
    ])
    def test_placeholders(self, value, error):
        if error is None:
            KovraParseOptions(placeholders=value)
        else:
            with pytest.raises(error):
                KovraParseOptions(placeholders=value)

    @pytest.mark.parametrize("key, value", [
        ("verbosity", 1.0), ("verbosity", "1"), ("max_backtrack_iterations", 2 ** 31),
        ("include_deprecated", "yes"), ("allow_partial", []),
    ])
    def test_scalar_keyword_errors(self, key, value):
        with pytest.raises(RuntimeError, match="Unable to cast"):
            KovraParseOptions(**{key: value})

    def test_first_failing_key_in_order_is_reported(self):
        # verbosity is read before placeholders, whatever the call's order.
        with pytest.raises(RuntimeError, match="float"):
            KovraParseOptions(placeholders={"a": 1}, verbosity=1.0)

    def test_attributes_take_their_types(self):
        options = KovraParseOptions()
        options.verbosity = 4
        options.allow_partial = False
        assert (options.verbosity, options.allow_partial) == (4, False)
        with pytest.raises(TypeError):
            options.verbosity = "4"
        with pytest.raises(AttributeError):
            options.endpoint = ["a"]


class TestResolvedValue:
    @pytest.mark.parametrize("value", [ResolvedValue(), ResolvedValue(None), ResolvedValue(value=None)])
    def test_empty(self, value):
        assert value.value is None and value.is_ambiguous is False

    def test_value_and_flag(self):
        assert (ResolvedValue("x", True).value, ResolvedValue("x", True).is_ambiguous) == ("x", True)
        value = ResolvedValue(is_ambiguous=True)
        assert value.value is None and value.is_ambiguous is True

    @pytest.mark.parametrize("given, read", [
        (1, 1), (True, True), (1.5, 1.5), (b"ab", "ab"), ([1, "a"], [1, "a"]), ({"a": {"b": 1}}, {"a": {"b": 1}}),
    ])
    def test_value_round_trip(self, given, read):
        value = ResolvedValue()
        value.value = given
        assert value.value == read
        assert type(value.value) is (Box if isinstance(read, dict) else type(read))

    def test_nested_map_reads_as_new_box(self):
        value = ResolvedValue({"a": 1})
        read = value.value
        assert isinstance(read, Box)
        read["b"] = 2
        assert value.value == {"a": 1}

    def test_unconvertible_value(self):
        with pytest.raises(RuntimeError):
            ResolvedValue((1, 2))
        value = ResolvedValue(3)
        with pytest.raises(RuntimeError):
            value.value = {1, 2}
        assert value.value == 3


class TestKovraSchemaInfo:
    def test_defaults(self):
        info = KovraSchemaInfo()
        assert info.path is None and info.extends is None
        assert (info.uid, info.root_path, info.path_pattern, info.segmenter_uid) == ("", "", "", "")
        assert info.context_filters == [] and info.functor_uids == []
        assert info.functor_aliases == {} and info.endpoints == {}

    @pytest.mark.parametrize("name", ["path", "extends"])
    def test_optional_texts(self, name):
        info = KovraSchemaInfo()
        setattr(info, name, "a/b")
        assert getattr(info, name) == "a/b"
        setattr(info, name, b"raw")
        assert getattr(info, name) == "raw"
        setattr(info, name, "")
        assert getattr(info, name) == ""
        with pytest.raises(RuntimeError):
            setattr(info, name, 5)
        assert getattr(info, name) == ""
        setattr(info, name, None)
        assert getattr(info, name) is None

    def test_typed_texts(self):
        info = KovraSchemaInfo()
        info.uid = "u"
        with pytest.raises(TypeError):
            info.uid = 5
        assert info.uid == "u"

    def test_text_lists_and_dicts(self):
        info = KovraSchemaInfo()
        info.functor_uids = ("a", "b")
        assert info.functor_uids == ["a", "b"]
        info.functor_uids.append("c")
        assert info.functor_uids == ["a", "b"]
        info.functor_aliases = {"up": "kovra.Upper"}
        info.endpoints = {"shot": ("a.b", "c")}
        assert info.functor_aliases == {"up": "kovra.Upper"}
        assert info.endpoints == {"shot": ["a.b", "c"]}

    @pytest.mark.parametrize("name, value", [
        ("functor_uids", "abc"), ("functor_uids", [1]), ("endpoints", {"shot": "a.b"}),
        ("functor_aliases", {"a": 1}),
    ])
    def test_text_containers_refuse_wrong_types(self, name, value):
        info = KovraSchemaInfo()
        with pytest.raises(TypeError):
            setattr(info, name, value)

    def test_context_filters(self):
        info = KovraSchemaInfo()
        info.context_filters = [{"a": 1}, [("b", 2)], Box(c={"d": 3})]
        filters = info.context_filters
        assert filters == [{"a": 1}, {"b": 2}, {"c": {"d": 3}}]
        assert all(type(f) is dict for f in filters)
        assert isinstance(filters[2]["c"], Box)
        filters[0]["z"] = 1
        assert info.context_filters[0] == {"a": 1}


    def test_context_filter_keys_sorted(self):
        info = KovraSchemaInfo()
        info.context_filters = [{"b": 1, "a": 2}]
        assert list(info.context_filters[0]) == ["a", "b"]


@pytest.mark.parametrize("cls", [KovraConfig, KovraParseOptions, ResolvedValue, KovraSchemaInfo])
def test_identity_semantics(cls):
    a, b = cls(), cls()
    assert a != b and a == a
    hash(a)
    with pytest.raises(AttributeError):
        a.not_an_attribute = 1
    assert isinstance(a, getattr(kovra, cls.__name__))


class TestContextFilterAssignmentIsAtomic:
    """A failed assignment of context_filters leaves the old filters whole."""

    @pytest.mark.parametrize("value, error", [
        (({"a": 1},), TypeError),        # not a list
        ([{"a": 1}, 5], TypeError),      # dict() refuses the second element
        ([{"a": 1}, {1: "a"}], RuntimeError),  # a key that is not text
    ])
    def test_failure_keeps_old_filters(self, value, error):
        info = KovraSchemaInfo()
        info.context_filters = [{"x": 1}]
        with pytest.raises(error):
            info.context_filters = value
        assert info.context_filters == [{"x": 1}]
