import gc

import pytest

from kovra import KovraConfig, KovraSchema, KovraSchemaInfo, KovraSegment, Target
from loader_support import load_schema


class TestTarget:
    def test_defaults(self):
        t = Target()
        assert (t.group, t.variable, t.type, t.is_array) == (None, None, "string", False)
        with pytest.raises(TypeError):
            Target(1)

    @pytest.mark.parametrize("value, read", [(2, 2), ("name", "name"), (b"raw", "raw"),
                                             (True, 1), (None, None)])
    def test_group_accepts(self, value, read):
        t = Target()
        t.group = 7
        t.group = value
        assert t.group == read and type(t.group) is type(read)

    @pytest.mark.parametrize("value", [2.5, 2**31, [1], object()])
    def test_group_refuses(self, value):
        t = Target()
        t.group = "kept"
        with pytest.raises(RuntimeError):
            t.group = value
        assert t.group == "kept"

    def test_plain_fields(self):
        t = Target()
        t.variable = "v"
        with pytest.raises(RuntimeError):
            t.variable = 5
        assert t.variable == "v"
        t.variable = None
        assert t.variable is None
        with pytest.raises(TypeError):
            t.type = 5
        t.type, t.is_array = "int", 1
        assert (t.type, t.is_array) == ("int", True)
        with pytest.raises(AttributeError):
            t.other = 1


class TestKovraSchema:
    def test_defaults(self):
        schema = KovraSchema()
        assert schema.info.uid == "" and schema.root_segments == []
        assert schema.config.case_sensitive is False
        assert not hasattr(schema, "templates")
        with pytest.raises(TypeError):
            KovraSchema(1)

    def test_members_are_live_views(self):
        schema = KovraSchema()
        config, info = schema.config, schema.info
        del schema
        gc.collect()
        config.case_sensitive = True
        info.uid = "u"
        assert (config.case_sensitive, info.uid) == (True, "u")

        schema = KovraSchema()
        schema.config.case_sensitive = True
        schema.info.uid = "x"
        assert schema.config.case_sensitive is True and schema.info.uid == "x"

    def test_member_assignment_copies(self):
        schema, config, info = KovraSchema(), KovraConfig(), KovraSchemaInfo()
        info.uid = "given"
        schema.config, schema.info = config, info
        config.case_sensitive, info.uid = True, "later"
        assert schema.config.case_sensitive is False and schema.info.uid == "given"

    @pytest.mark.parametrize("attribute, value", [("info", None), ("info", KovraConfig()),
                                                  ("config", None), ("config", {})])
    def test_member_refuses_other_types(self, attribute, value):
        schema = KovraSchema()
        schema.info.uid = "kept"
        with pytest.raises(TypeError):
            setattr(schema, attribute, value)
        assert schema.info.uid == "kept"

    def test_root_segments_shared(self):
        schema, a, b = KovraSchema(), KovraSegment(), KovraSegment()
        roots = schema.root_segments
        roots.append(a)
        assert schema.root_segments == []
        schema.root_segments = [a, b]
        first, second = schema.root_segments
        assert first is a and second is b
        a.name = "changed"
        assert schema.root_segments[0].name == "changed"

    @pytest.mark.parametrize("value", [[None], [KovraSegment(), None], [Target()], None])
    def test_root_segments_refuse(self, value):
        schema, kept = KovraSchema(), KovraSegment()
        schema.root_segments = [kept]
        with pytest.raises(TypeError):
            schema.root_segments = value
        assert schema.root_segments == [kept]


class TestLoadedSchema:
    def test_changes_reach_the_cache(self, tmp_path, monkeypatch):
        loader, registry, schema = load_schema(tmp_path, monkeypatch, "shared_schema",
                                               "{uid: 'shared_schema', paths: {show: {}}}")
        assert [s.name for s in schema.root_segments] == ["show"]
        schema.info.uid = "renamed"
        schema.root_segments[0].name = "film"
        again = loader.load_schema("shared_schema")
        assert again.info.uid == "renamed"
        assert again.root_segments[0].name == "film"
        assert registry.get_schema("shared_schema").info.uid == "renamed"
