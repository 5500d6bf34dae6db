import gc

import pytest

from kovra import (Box, GenericResolver, KovraConfig, KovraExpressionGraph, KovraSchema,
                   KovraSchemaInfo, KovraSegment, PlaceholderValue, ResolverStatus, SegmentFlags,
                   Target)
from kovra.core import FileSchemaLoader, Registry
from loader_support import load_schema

SCHEMA = """{
  uid: 'segment_test',
  paths: {
    shot: {
      pattern: 'sh(\\\\d+)',
      targets: {shot: {group: 1, type: 'int'}, 'a.b': 'value'},
      placeholders: {p: 'X', q: 'Y', skipped: 5},
      parse: {expressions: ['$upper_case({value}) -> code'], targets: {code: 'code'}},
      paths: {leaf: {}},
    },
  },
}"""


def target(group=None, type_="string"):
    t = Target()
    t.group, t.type = group, type_
    return t


class TestDefaults:
    def test_new_segment(self):
        s = KovraSegment()
        assert (s.name, s.template, s.endpoint) == ("", "", "")
        assert s.pattern is None and s.partition_segmenter is None and s.parent is None
        assert s.flags == SegmentFlags.NONE and s.ordered_partitions is False
        assert s.parse == s.format == s.format_update_keys == s.partitions == []
        assert s.targets == s.branches == s.branch_endpoints == {}
        assert s.placeholders == {}
        with pytest.raises(TypeError):
            KovraSegment("name")
        with pytest.raises(AttributeError):
            s.no_such_field = 1

    @pytest.mark.parametrize("attribute, value, error", [
        ("name", 5, TypeError), ("template", 5, TypeError), ("endpoint", None, TypeError),
        ("pattern", 5, RuntimeError), ("partition_segmenter", 5.0, RuntimeError),
        ("flags", 3, TypeError), ("flags", None, RuntimeError),
        ("format_update_keys", "ab", TypeError), ("ordered_partitions", "yes", TypeError),
        ("branch_endpoints", {"a": 1}, TypeError), ("parent", "seg", RuntimeError),
        ("targets", {"a": 1}, TypeError),
    ])
    def test_wrong_types_change_nothing(self, attribute, value, error):
        s = KovraSegment()
        before = getattr(s, attribute)
        with pytest.raises(error):
            setattr(s, attribute, value)
        assert getattr(s, attribute) == before

    def test_simple_fields(self):
        s = KovraSegment()
        old_flags = s.flags
        s.name, s.template, s.endpoint = b"n", "t", "e"
        s.pattern, s.partition_segmenter = "p.*", b"seg"
        s.flags = SegmentFlags.DEPRECATED | SegmentFlags.READONLY
        s.format_update_keys = ("a", "b")
        s.branch_endpoints = {"b": "x", "a": "y"}
        s.ordered_partitions = 1
        assert (s.name, s.template, s.endpoint, s.pattern, s.partition_segmenter) == \
            ("n", "t", "e", "p.*", "seg")
        assert int(s.flags) == 3 and isinstance(s.flags, SegmentFlags)
        assert old_flags == SegmentFlags.NONE
        assert s.format_update_keys == ["a", "b"] and list(s.branch_endpoints) == ["a", "b"]
        assert s.ordered_partitions is True
        s.pattern = None
        assert s.pattern is None


class TestRules:
    def test_roundtrip(self):
        s = KovraSegment()
        s.parse = [{"expressions": ["{a} = lower({b})", "{c} = upper({d})"]},
                   [("z", {"n": 1}), ("a", PlaceholderValue("p"))]]
        first, second = s.parse
        assert first == {"expressions": ["{a} = lower({b})", "{c} = upper({d})"]}
        assert list(second) == ["a", "z"] and type(second) is dict
        assert isinstance(second["z"], Box) and second["a"].value() == "p"
        first["expressions"].append("x")
        s.parse[0]["new"] = 1
        assert s.parse[0] == {"expressions": ["{a} = lower({b})", "{c} = upper({d})"]}
        s.format = [Box(x=1)]
        assert s.format == [{"x": 1}] and len(s.parse) == 2

    def test_tuple_refused(self):
        s = KovraSegment()
        s.parse = [{"a": 1}]
        with pytest.raises(TypeError):
            s.parse = ({"b": 1},)
        assert s.parse == [{"a": 1}]

    def test_loaded_graph_converts_back(self, tmp_path, monkeypatch):
        _, _, schema = load_schema(tmp_path, monkeypatch, "segment_test", SCHEMA)
        seg = schema.root_segments[0]
        rules = seg.parse
        graph = rules[0]["parsed"]
        assert isinstance(graph, KovraExpressionGraph)
        seg.parse = rules
        again = seg.parse[0]["parsed"]
        assert isinstance(again, KovraExpressionGraph) and again is not graph
        assert [e.raw for e in again.expressions] == [e.raw for e in graph.expressions]


class TestRuleAssignmentIsAtomic:
    @pytest.mark.parametrize("attribute", ["parse", "format"])
    @pytest.mark.parametrize("bad, error", [
        ([{"a": 2}, 5], TypeError),                 # dict() refuses a number
        ([{"a": 2}, {"b": (1, 2)}], RuntimeError),  # a value with no conversion
        ([{"a": 2}, {1: "x"}], RuntimeError),       # a key that is not text
        ([{"a": 2}, {"g": Target()}], RuntimeError),
    ])
    def test_failed_assignment_keeps_old_rules(self, attribute, bad, error):
        s = KovraSegment()
        setattr(s, attribute, [{"old": 1}, {"older": 2}])
        with pytest.raises(error):
            setattr(s, attribute, bad)
        assert getattr(s, attribute) == [{"old": 1}, {"older": 2}]


class TestTargetsReadAsCopies:
    def test_read_targets_are_independent(self):
        s = KovraSegment()
        s.targets = {"b": target(1), "a": target("name", "int")}
        read = s.targets
        assert list(read) == ["a", "b"] and read["a"].group == "name"
        read["a"].type = "float"
        assert s.targets["a"].type == "int"
        read["a"].type = "float"
        s.targets = read
        assert s.targets["a"].type == "float"

    def test_targets_survive_reassignment_and_segment(self):
        s = KovraSegment()
        s.targets = {"k": target(3, "int")}
        held = s.targets["k"]
        s.targets = {}
        del s
        gc.collect()
        held.type = "float"
        assert (held.group, held.type) == (3, "float")

    def test_assigned_targets_are_copied_in(self):
        s, given = KovraSegment(), target(1)
        s.targets = {"k": given}
        given.group = 9
        assert s.targets["k"].group == 1

    def test_loaded_targets(self, tmp_path, monkeypatch):
        _, _, schema = load_schema(tmp_path, monkeypatch, "segment_test", SCHEMA)
        seg = schema.root_segments[0]
        held = seg.targets
        seg.targets = {}
        assert (held["shot"].group, held["shot"].type) == (1, "int")
        assert held["a.b"].variable == "value"


class TestPlaceholdersReadAndWrite:
    def test_values_cross_both_ways(self):
        s = KovraSegment()
        s.placeholders = {"b": "x", "a": {"n": [1, 2.5]}, "c": PlaceholderValue("p")}
        read = s.placeholders
        assert isinstance(read, Box) and list(read) == ["a", "b", "c"]
        assert read.b == "x" and read.a.n == [1, 2.5] and read.c.value() == "p"
        read.b = "changed"
        assert s.placeholders.b == "x"
        s.placeholders = Box(z="1")
        assert s.placeholders == {"z": "1"}

    @pytest.mark.parametrize("value, error", [(None, TypeError), (5, TypeError),
                                              ({"a": (1,)}, RuntimeError)])
    def test_refused_values_keep_map(self, value, error):
        s = KovraSegment()
        s.placeholders = {"k": "v"}
        with pytest.raises(error):
            s.placeholders = value
        assert s.placeholders == {"k": "v"}

    def test_loaded_placeholders(self, tmp_path, monkeypatch):
        _, _, schema = load_schema(tmp_path, monkeypatch, "segment_test", SCHEMA)
        assert schema.root_segments[0].placeholders == {"p": "X", "q": "Y"}


class TestSegmentListsRefuseNonSegments:
    @pytest.mark.parametrize("value", [{"": [None]}, {"a": [KovraSegment(), None]},
                                       {"a": [Target()]}, {"a": None}, {1: []}])
    def test_branches(self, value):
        s, kept = KovraSegment(), KovraSegment()
        s.branches = {"": [kept]}
        with pytest.raises(TypeError):
            s.branches = value
        assert s.branches == {"": [kept]}

    @pytest.mark.parametrize("value", [[None], [KovraSegment(), None], ["seg"], None])
    def test_partitions(self, value):
        s, kept = KovraSegment(), KovraSegment()
        s.partitions = [kept]
        with pytest.raises(TypeError):
            s.partitions = value
        assert s.partitions == [kept]


class TestTree:
    def test_branches_share_segments(self):
        parent, child, other = KovraSegment(), KovraSegment(), KovraSegment()
        parent.branches = {"z": [child], "": [other]}
        assert list(parent.branches) == ["", "z"]
        assert parent.branches["z"][0] is child
        parent.branches["z"][0].name = "through_parent"
        assert child.name == "through_parent"
        parent.branches["z"].append(KovraSegment())
        assert len(parent.branches["z"]) == 1
        parent.partitions = (child, other)
        assert parent.partitions[1] is other
        assert child.parent is None

    def test_parent_is_weak(self):
        child, parent = KovraSegment(), KovraSegment()
        child.parent = parent
        assert child.parent is parent
        del parent
        gc.collect()
        assert child.parent is None
        kept = KovraSegment()
        child.parent = kept
        child.parent = None
        assert child.parent is None

    def test_loaded_tree(self, tmp_path, monkeypatch):
        _, _, schema = load_schema(tmp_path, monkeypatch, "segment_test", SCHEMA)
        shot = schema.root_segments[0]
        leaf = shot.branches[""][0]
        assert leaf.name == "leaf" and leaf.parent is shot
        assert shot.pattern == "sh(\\d+)"


class TestLoopedTreesMendedFaults:
    """A tree made to loop, or too deep, through these setters is refused by a
    resolver for reading and writing, with the reason in the log, instead of
    overflowing the stack on the first write."""

    DOCUMENT = ("{uid: '%s', root_path: '/r', segmenter: 'FilesystemSegmenter', "
                "paths: {a: {pattern: '[a-z]+'}}}")

    @staticmethod
    def named(name):
        s = KovraSegment()
        s.name, s.pattern = name, "[a-z]+"
        s.format = [{"expressions": ["{%s}" % name]}]
        return s

    def loop_own_child(self):
        a = self.named("a")
        a.branches = {"": [a]}
        return a, [a]

    def loop_of_three(self):
        a, b, c = self.named("a"), self.named("b"), self.named("c")
        a.branches = {"x": [b]}
        b.branches = {"": [c]}
        c.branches = {"": [self.named("leaf"), a]}
        return a, [a, b, c]

    def chain(self):
        head = last = self.named("s")
        for _ in range(100_000):
            child = KovraSegment()
            child.pattern = "[a-z]+"
            last.branches = {"": [child]}
            last = child
        return head, []

    @pytest.mark.parametrize("build, fault", [
        ("loop_own_child", "segment 'a' is its own descendant"),
        ("loop_of_three", "segment 'a' is its own descendant"),
        ("chain", "its segment tree is deeper than 1000 levels"),
    ])
    def test_refused(self, tmp_path, monkeypatch, capfd, build, fault):
        import kovra
        from kovra import GenericResolver, ResolverStatus, Verbosity
        uid = "looped_" + build
        (tmp_path / (uid + ".kovra")).write_text(self.DOCUMENT % uid)
        monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(tmp_path))
        registry = kovra.core.Registry.instance(uid)
        loader = kovra.core.FileSchemaLoader(registry)
        loader.preload()
        schema = loader.load_schema(uid)
        root, looped = getattr(self, build)()
        schema.root_segments = [root]
        try:
            kovra.set_verbosity(Verbosity.Info)
            resolver = GenericResolver(config_id=uid)
            assert resolver.context_from_path("/r" + "/x" * 20_000).status == ResolverStatus.ERROR
            assert resolver.path_from_context({"a": "x", "s": "x"}).status == ResolverStatus.ERROR
            out = capfd.readouterr().out
            assert out.count(uid + ".kovra: " + fault) == 1, out
        finally:
            kovra.set_verbosity(Verbosity.Quiet)
            for segment in looped:
                segment.branches = {}


ROUND_TRIP = """{
  uid: 'round_trip',
  root_path: 'media://',
  segmenter: 'URISegmenter',
  pattern: 'media://',
  context_filters: [{server: '[a-z]+'}],
  aliases: {up: 'uppercase'},
  config: {
    case_sensitive: true,
    variables: {studio: 'north', depth: {level: 2}},
    functor_variables: {'kovra.impl.functors.lexicon.LexiconFunctor': {lexicon: {kind: {Shot: ['sh']}}}},
    placeholder_variables: {pv: 'x'},
  },
  templates: {labelled: {parse: {expressions: ['$title({value}) -> label'], targets: {label: 'label'}}}},
  paths: {
    server: {
      pattern: '[a-z]+',
      targets: {server: 'value', 'host.name': {group: 0}},
      template: 'labelled',
      placeholders: {p: 'X'},
      flags: ['promote'],
      format_update_keys: ['server'],
      paths: {
        kind: {
          pattern: '(shots|assets)',
          target: 'kind',
          switch: [
            {value: 'shots', endpoint: 'shots', paths: {shot: {pattern: 'sh(\\\\d+)', endpoint: 'shot',
                targets: {shot: {group: 1, type: 'int'}},
                parse: [{expressions: ['$up({value}) -> loud'], targets: {loud: 'loud'}}],
                format: [{expression: 'sh{shot:03d}', when: {keys: ['shot'], exists: true}},
                         {expression: '$up({shot})'}]}}},
          ],
        },
        query: {
          pattern: '\\\\?(.*)',
          endpoint: 'query',
          partition_segmenter: 'QueryParamsSegmenter',
          ordered_partitions: true,
          partitions: [
            {name: 'version', pattern: 'v=(\\\\d+)', format: 'v={version}',
             targets: {version: {group: 1, type: 'int'}}},
            {name: 'tag', pattern: 'tag=(\\\\w+)', format: 'tag={tags[*]}', targets: {tags: {group: 1, is_array: true}}},
            {name: 'other', pattern: '(\\\\w+)=(\\\\w*)', is_fallback: true, format: '$K=$V',
             parse: {targets: {'options.{group[1]}': {group: 2}}}},
          ],
        },
      },
    },
  },
}"""


def plain(value, seen=None):
    """A comparable picture of a value read from an attribute: records by their fields,
    segments by identity (they are shared handles)."""
    if value is None or isinstance(value, (str, bytes, int, float)):
        return value
    if isinstance(value, KovraSegment):
        return ("segment", id(value))
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, (dict, Box)):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, PlaceholderValue):
        return ("placeholder", value.value())
    if hasattr(value, "__members__"):
        return (type(value).__name__, int(value))
    fields = [n for n, v in vars(type(value)).items() if isinstance(v, property)]
    return (type(value).__name__, {name: plain(getattr(value, name)) for name in fields})


def settable(cls):
    return [name for name, v in vars(cls).items() if isinstance(v, property) and v.fset]


def tree(segments):
    for segment in segments:
        yield segment
        for children in segment.branches.values():
            yield from tree(children)
        yield from tree(segment.partitions)


class TestWhatAGetterGivesItsSetterTakesMendedFaults:
    """Every settable attribute of a loaded schema takes back what its getter gives, unchanged,
    and the schema then reads and writes as before."""

    READS = ["media://main/?v=3&tag=hero&tag=final&res=hd", "media://main/shots/sh012", "media://MAIN"]
    WRITES = [({"server": "main", "kind": "shots", "shot": 12}, "shot"), ({"server": "main", "version": 2, "tags": ["a"]}, "query")]

    def answers(self, resolver):
        reads = [resolver.context_from_path(path) for path in self.READS]
        writes = [resolver.path_from_context(context, endpoint=endpoint) for context, endpoint in self.WRITES]
        return ([(int(r.status), r.schema_endpoint, r.context.to_dict()) for r in reads],
                [(int(w.status), w.resolved_path) for w in writes])

    def test_round_trip_of_every_attribute(self, tmp_path, monkeypatch):
        (tmp_path / "round_trip.kovra").write_text(ROUND_TRIP)
        monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(tmp_path))
        registry = Registry.instance("round_trip")
        registry.clear_cache()
        resolver = GenericResolver(config_id="round_trip")
        before = self.answers(resolver)
        assert [status for status, _, _ in before[0]] == [int(ResolverStatus.SUCCESS)] * 2 + \
            [int(ResolverStatus.ERROR)]
        assert before[1] == [(int(ResolverStatus.SUCCESS), "media://main/shots/sh012"),
                             (int(ResolverStatus.SUCCESS), "media://main?v=2&tag=a")]
        # The schema the resolver reads, as the registry holds it.
        schema = FileSchemaLoader(registry).load_schema("round_trip")

        objects = [(schema, KovraSchema), (schema.info, KovraSchemaInfo), (schema.config, KovraConfig)]
        objects += [(segment, KovraSegment) for segment in tree(schema.root_segments)]
        assert len(objects) == 3 + 7
        tried = set()
        for obj, cls in objects:
            for name in settable(cls):
                read = getattr(obj, name)
                picture = plain(read)
                setattr(obj, name, read)
                assert plain(getattr(obj, name)) == picture, (cls.__name__, name)
                tried.add((cls.__name__, name))
        assert len(tried) == 33
        assert any(isinstance(rule.get("parsed"), KovraExpressionGraph)
                   for segment in tree(schema.root_segments) for rule in segment.parse)
        assert self.answers(resolver) == before
