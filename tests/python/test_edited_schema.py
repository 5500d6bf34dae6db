"""A schema's tree edited from Python after a resolver first used it.

A schema taken from the registry is the very object that resolvers read, and
an edit through any setter changes it for all of them. A resolver compiles a
tree once; it used to go on answering from the tree's first shape (an edited
rule ignored, a loop made later not refused) and to read segments the tree
had dropped and freed. Every resolver, the ones used before the edit and new
ones alike, must now answer as a registry whose schema was edited before any
resolver looked at it."""
import itertools
import json

import pytest

from kovra import GenericResolver, KovraConfig, KovraSegment, ResolverStatus, SegmentFlags, Target, core

TREE = r"""{
  uid: "edits", root_path: "/r", segmenter: "FilesystemSegmenter",
  paths: {
    show: { pattern: "[a-z]+", target: "show", format: "{show}", paths: {
      shot: { pattern: "([a-z]+)_(\\d+)", format_update_keys: ["seq", "num"],
              targets: { seq: { group: 1 }, num: { group: 2 }, code: { variable: "value" } },
              format: "{seq}_{num}", endpoint: "shot", paths: {
        name: { pattern: "[a-z]+", target: "name", format: "{name}", endpoint: "file" } } },
      tag: { pattern: "p_([a-z]+)", targets: { tag: { group: 1 } }, format: "p_{tag}", endpoint: "tag" } } } }
}"""

READS = ["/r/a/sq_10/x", "/r/A/sq_10/x", "/r/a/p_t", "/r/o_y"]
CODED = {"show": "a", "code": "sq_10", "name": "x", "tag": "t", "other": "o_y"}
WRITES = [(CODED, None), (CODED, ["file"]), (CODED, ["tag"]), (CODED, ["other"]),
          ({"show": "a", "seq": "sq", "num": "10", "name": "x"}, ["file"]),
          ({"show": "a", "tag": "t"}, ["file"])]

_registries = itertools.count()


@pytest.fixture(autouse=True)
def schema_path(tmp_path, monkeypatch):
    (tmp_path / "edits.kovra").write_text(TREE)
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(tmp_path))


def registry_name():
    return f"edited-schema-{next(_registries)}"


def answers(resolver):
    """What a caller reads of a few reads and writes, both ways."""
    seen = []
    for path in READS:
        r = resolver.context_from_path(path)
        seen.append((int(r.status), r.resolved_path, r.schema_uid, r.schema_endpoint,
                     json.dumps(r.context, sort_keys=True)))
    for context, endpoint in WRITES:
        w = resolver.path_from_context(context, endpoint=endpoint)
        seen.append((int(w.status), w.resolved_path, w.schema_uid, w.schema_endpoint,
                     json.dumps(w.context, sort_keys=True)))
    return seen


def show(schema):
    return schema.root_segments[0]


def shot(schema):
    return show(schema).branches[""][0]


def name(schema):
    return shot(schema).branches[""][0]


def tag(schema):
    return show(schema).branches[""][1]


def value_target():
    target = Target()
    target.variable = "value"
    return target


def other_root():
    segment = KovraSegment()
    segment.name = "other"
    segment.pattern = "o_[a-z]+"
    segment.targets = {"other": value_target()}
    segment.format = [{"expressions": ["{other}"]}]
    segment.endpoint = "other"
    return segment


def set_case_sensitive(schema):
    schema.config.case_sensitive = True


def replace_config(schema):
    schema.config = KovraConfig(case_sensitive=True)


# One edit per family of setters; each changes some answer of one direction
# or both.
EDITS = {
    "segment pattern": lambda s: setattr(name(s), "pattern", "[a-z]+\\d"),
    # An endpoint where the tree had none, seen from above it too.
    "segment endpoint": lambda s: setattr(tag(s), "endpoint", "file"),
    "segment flags": lambda s: setattr(tag(s), "flags", SegmentFlags.DEPRECATED),
    "segment format update keys": lambda s: setattr(shot(s), "format_update_keys", []),
    "segment branch endpoints": lambda s: setattr(tag(s), "branch_endpoints", {"p_t": "file"}),
    "targets": lambda s: setattr(name(s), "targets", {"label": value_target()}),
    "format rules": lambda s: setattr(name(s), "format", [{"expressions": ["EDITED-{name}"]}]),
    "parse rules": lambda s: setattr(tag(s), "parse", [{"targets": {"label": "value"}}]),
    # The shot, with format-update keys, dropped and freed.
    "branches": lambda s: setattr(show(s), "branches", {"": [tag(s)]}),
    "root segments": lambda s: setattr(s, "root_segments", [other_root()] + s.root_segments),
    "config through its view": set_case_sensitive,
    "config assigned": replace_config,
}

# Edits of the metadata, each with the schema file that says the same: every
# step of a call (the candidates, the root cut, the resolved path, the writes)
# reads the metadata as edited.
INFO_EDITS = {
    "root path": ("root_path", "/q", 'root_path: "/r"', 'root_path: "/q"'),
    "uid": ("uid", "renamed", 'uid: "edits"', 'uid: "renamed"'),
    "segmenter": ("segmenter_uid", "URISegmenter", 'segmenter: "FilesystemSegmenter"',
                  'segmenter: "URISegmenter"'),
    "path pattern": ("path_pattern", "/r/a/.*", 'root_path: "/r",', 'root_path: "/r", pattern: "/r/a/.*",'),
}


class TestEditedSchemaMendedFaults:
    def fresh_answers(self, edit):
        """The answers of a registry whose schema was edited before any resolver read it."""
        fresh = registry_name()
        loader = core.FileSchemaLoader(core.Registry.instance(fresh))
        loader.preload()
        edit(loader.load_schema("edits"))
        return answers(GenericResolver(config_id=fresh))

    @pytest.mark.parametrize("edit", EDITS.values(), ids=EDITS.keys())
    def test_every_resolver_answers_from_the_edited_tree(self, edit):
        used = registry_name()
        before = GenericResolver(config_id=used)
        unedited = answers(before)
        edit(core.Registry.instance(used).get_schema("edits"))
        expected = self.fresh_answers(edit)
        assert expected != unedited
        assert answers(before) == expected
        assert answers(GenericResolver(config_id=used)) == expected

    @pytest.mark.parametrize("field, value, written, edited", INFO_EDITS.values(), ids=INFO_EDITS.keys())
    def test_metadata_edits_answer_as_the_file_that_says_them(self, field, value, written, edited, tmp_path,
                                                              monkeypatch):
        used = registry_name()
        before = GenericResolver(config_id=used)
        unedited = answers(before)
        schema = core.Registry.instance(used).get_schema("edits")
        setattr(schema.info, field, value)
        after = answers(GenericResolver(config_id=used))
        folder = tmp_path / "edited"
        folder.mkdir()
        (folder / "edits.kovra").write_text(TREE.replace(written, edited))
        monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(folder))
        expected = answers(GenericResolver(config_id=registry_name()))
        assert expected != unedited
        assert answers(before) == expected
        assert after == expected
        assert (before.schema_from_path("/q/a") is not None) == (field == "root_path")

    def test_a_loop_made_after_first_use_is_refused(self):
        used = registry_name()
        before = GenericResolver(config_id=used)
        assert before.path_from_context(CODED).status == ResolverStatus.SUCCESS
        schema = core.Registry.instance(used).get_schema("edits")
        name(schema).branches = {"": [show(schema)]}
        try:
            assert before.path_from_context(CODED).status == ResolverStatus.ERROR
            assert before.context_from_path("/r/a/sq_10/x").status == ResolverStatus.ERROR
            assert GenericResolver(config_id=used).path_from_context(CODED).status == ResolverStatus.ERROR
        finally:
            name(schema).branches = {}
        assert before.path_from_context(CODED).status == ResolverStatus.SUCCESS


def one_call(resolver, index):
    """The answer of one of the calls `answers` makes, as a comparable tuple."""
    if index < len(READS):
        r = resolver.context_from_path(READS[index])
    else:
        context, endpoint = WRITES[index - len(READS)]
        r = resolver.path_from_context(context, endpoint=endpoint)
    return (int(r.status), r.resolved_path, r.schema_uid, r.schema_endpoint, json.dumps(r.context, sort_keys=True))


class TestEditsOnOtherThreadsMendedFaults:
    """Setters called on one thread while resolvers read the same schema on
    others (a UI thread editing while workers resolve). Calls read the tree
    they were walking as the setters freed it (a use after free that ended
    the process) and could take half of a configuration being assigned. Now
    every call answers as the tree stood either before or after each edit,
    and nothing fails."""

    SECONDS = 0.4

    @pytest.mark.parametrize("edit", EDITS.values(), ids=EDITS.keys())
    def test_calls_answer_from_one_tree_or_the_other(self, edit):
        import threading
        import time

        def fresh(edited):
            loader_registry = registry_name()
            loader = core.FileSchemaLoader(core.Registry.instance(loader_registry))
            loader.preload()
            if edited:
                edit(loader.load_schema("edits"))
            fresh_resolver = GenericResolver(config_id=loader_registry)
            return [one_call(fresh_resolver, i) for i in range(len(READS) + len(WRITES))]

        allowed = [set(pair) for pair in zip(fresh(False), fresh(True))]
        used = registry_name()
        resolvers = [GenericResolver(config_id=used) for _ in range(2)]
        answers(resolvers[0])
        schema = core.Registry.instance(used).get_schema("edits")

        def original():
            """The tree as first loaded, in records of its own: each edit changes the records it is given."""
            loader = core.FileSchemaLoader(core.Registry.instance(registry_name()))
            loader.preload()
            return loader.load_schema("edits")

        failures, strays = [], []
        stop = threading.Event()

        def read(resolver):
            try:
                while not stop.is_set():
                    for index in range(len(allowed)):
                        seen = one_call(resolver, index)
                        if seen not in allowed[index]:
                            strays.append((index, seen))
            except Exception as error:  # noqa: BLE001 - reported below
                failures.append(repr(error))

        readers = [threading.Thread(target=read, args=(r,)) for r in resolvers]
        for thread in readers:
            thread.start()
        deadline = time.monotonic() + self.SECONDS
        edits = 0
        try:
            while time.monotonic() < deadline:
                edit(schema)
                restored = original()
                schema.root_segments = restored.root_segments
                schema.config = restored.config
                edits += 1
        finally:
            stop.set()
            for thread in readers:
                thread.join()
        assert edits > 0
        assert failures == []
        assert strays[:3] == []


class TestOnlyWhatChangedCompilesMendedFaults:
    """Any setter, on any record, even a segment in no schema, used to make
    every schema compile again on its next call, all of its segments at once;
    compiling a large tree after each edit cost many times a call. Now an edit
    makes only the schemas that hold the record compile again, and only the
    edited segment's pattern and rules are compiled anew."""

    def test_a_segment_in_no_schema_compiles_nothing(self):
        import kovra

        resolver = GenericResolver(config_id=registry_name())
        answers(resolver)
        before = kovra._compile_counts()
        loose = KovraSegment()
        loose.name = "x"
        loose.pattern = "[a-z]+"
        answers(resolver)
        assert kovra._compile_counts() == before

    def test_an_edit_compiles_its_schema_and_segment_again(self):
        import kovra

        (used, other) = (registry_name(), registry_name())
        resolver, elsewhere = GenericResolver(config_id=used), GenericResolver(config_id=other)
        answers(resolver)
        answers(elsewhere)
        before = kovra._compile_counts()
        name(core.Registry.instance(used).get_schema("edits")).pattern = "[a-z]+\\d"
        answers(resolver)
        answers(elsewhere)
        after = kovra._compile_counts()
        assert after["snapshots"] - before["snapshots"] == 1
        assert after["segments"] - before["segments"] == 1


    def test_many_edits_of_one_record_compile_it_once(self):
        import kovra

        used = registry_name()
        resolver = GenericResolver(config_id=used)
        answers(resolver)
        segment = name(core.Registry.instance(used).get_schema("edits"))
        before = kovra._compile_counts()
        for n in range(20000):
            segment.pattern = f"[a-z]+{n % 3}?"
        answers(resolver)
        after = kovra._compile_counts()
        assert (after["snapshots"] - before["snapshots"], after["segments"] - before["segments"]) == (1, 1)


SETTERS = {
    "segment field": lambda schema: setattr(name(schema), "pattern", "[a-z]+"),
    "child list": lambda schema: setattr(show(schema), "branches", dict(show(schema).branches)),
    "root segments": lambda schema: setattr(schema, "root_segments", list(schema.root_segments)),
    "configuration": lambda schema: setattr(schema, "config", KovraConfig()),
    "metadata field": lambda schema: setattr(schema.info, "root_path", "/r"),
}


class TestSettersWaitWithoutTheInterpreterLockMendedFaults:
    """A setter waited for the lock of tree edits holding the interpreter
    lock: while another thread compiled a large tree, every Python thread
    stood still (a UI thread editing while workers resolve froze). A setter
    now waits with the interpreter lock released."""

    @pytest.mark.parametrize("edit", SETTERS.values(), ids=SETTERS.keys())
    def test_other_threads_run_while_a_setter_waits(self, edit):
        import faulthandler
        import threading
        import time

        import kovra

        used = registry_name()
        answers(GenericResolver(config_id=used))
        schema = core.Registry.instance(used).get_schema("edits")
        started, done = threading.Event(), threading.Event()

        def setter():
            started.set()
            edit(schema)
            done.set()

        thread = threading.Thread(target=setter)

        def while_the_lock_is_held():
            thread.start()
            started.wait()
            # The setter waits for the lock now; this thread must go on
            # running Python meanwhile (holding the interpreter lock, the
            # setter would stop it here for good).
            deadline = time.monotonic() + 0.05
            while time.monotonic() < deadline:
                time.sleep(0.001)
            return done.is_set()

        # A setter that kept the interpreter lock would hang the test: fail it instead.
        faulthandler.dump_traceback_later(60, exit=True)
        try:
            done_while_held = kovra._while_tree_edits_wait(while_the_lock_is_held)
            thread.join()
        finally:
            faulthandler.cancel_dump_traceback_later()
        assert not done_while_held
        assert done.is_set()


class TestRulesAssignedFromPythonMendedFaults:
    """A rule assigned from Python runs as the same rule loaded from a file: its
    expressions, and the keys of its condition, are lists of texts to the
    resolver too. They used to be passed over, so an edited rule wrote nothing."""

    FILE = {"show": "a", "seq": "sq", "num": "10", "name": "x"}

    @staticmethod
    def used_schema():
        """A resolver that has read the schema, and the schema it read."""
        used = registry_name()
        resolver = GenericResolver(config_id=used)
        assert resolver.context_from_path(READS[0]).status == ResolverStatus.SUCCESS
        return resolver, core.Registry.instance(used).get_schema("edits")

    def test_an_assigned_format_rule_writes(self):
        resolver, schema = self.used_schema()
        name(schema).format = [{"expressions": ["edited{name}"]}]
        w = resolver.path_from_context(self.FILE, endpoint=["file"])
        assert (w.status, w.resolved_path) == (ResolverStatus.SUCCESS, "/r/a/sq_10/editedx")
        assert resolver.context_from_path("/r/a/sq_10/editedx").context["name"] == "editedx"

    @pytest.mark.parametrize("exists, written", [(True, "/r/a/sq_10/withx"), (False, "/r/a/sq_10/withoutx")])
    def test_an_assigned_condition_picks_its_rule(self, exists, written):
        resolver, schema = self.used_schema()
        name(schema).format = [{"when": {"keys": ["label"], "exists": exists}, "expressions": ["with{name}"]},
                               {"expressions": ["without{name}"]}]
        context = dict(self.FILE, label="l")
        assert resolver.path_from_context(context, endpoint=["file"]).resolved_path == written

    def test_an_assigned_parse_rule_runs(self):
        resolver, schema = self.used_schema()
        name(schema).parse = [{"expressions": ["$uppercase({value}) -> loud"], "targets": {"loud": "loud"}}]
        assert resolver.context_from_path("/r/a/sq_10/x").context["loud"] == "X"

    def test_a_list_that_is_not_all_texts_stays_a_list(self):
        segment = KovraSegment()
        segment.format = [{"expressions": ["{a}", 1]}]
        assert segment.format == [{"expressions": ["{a}", 1]}]


class TestEditsDuringACallMendedFaults:
    """A functor that edits the tree of the call that runs it: the call holds
    references into the lists and rules it walks, and such an edit used to free
    them under it (a branch list, the segment's own rules). The edit is now
    refused with a RuntimeError inside the functor, the call answers as if no
    edit was tried, and the same edit made between calls is taken."""

    CALLING = r"""{
      uid: "calling", root_path: "/c", segmenter: "FilesystemSegmenter",
      paths: { show: { pattern: "[a-z]+", target: "show", format: "{show}", paths: {
          a_edit: { pattern: "[a-z]+", parse: [{ expressions: ["$edit_tree({value}) -> x"] }],
                    format: "$edit_tree({name})", paths: {
            b: { pattern: "[a-z]+", target: "b", format: "{b}", endpoint: "b" } } },
          b_plain: { pattern: "[a-z]+", target: "name", format: "{name}", paths: {
            c: { pattern: "[a-z]+", target: "c", format: "{c}", endpoint: "c" } } } } } }
    }"""

    @staticmethod
    def segments(schema):
        show = schema.root_segments[0]
        return show, show.branches[""][0]

    # Each drops or replaces what the call is walking at that moment.
    EDITS = {
        "branches of the level": lambda s: setattr(TestEditsDuringACallMendedFaults.segments(s)[0], "branches", {}),
        "root segments": lambda s: setattr(s, "root_segments", []),
        "own rules": lambda s: setattr(TestEditsDuringACallMendedFaults.segments(s)[1], "parse", []),
        "own format": lambda s: setattr(TestEditsDuringACallMendedFaults.segments(s)[1], "format", []),
        "own branches": lambda s: setattr(TestEditsDuringACallMendedFaults.segments(s)[1], "branches", {}),
        "config": lambda s: setattr(s.config, "case_sensitive", True),
        "config assigned": lambda s: setattr(s, "config", KovraConfig()),
    }

    @pytest.mark.parametrize("edit", EDITS.values(), ids=EDITS.keys())
    def test_an_edit_from_inside_a_call_is_refused(self, tmp_path, edit):
        from kovra import FormatResult, KovraFunctorInfo, ParseResult

        (tmp_path / "calling.kovra").write_text(self.CALLING)
        used = registry_name()
        refusals = []

        class EditTree:
            """Tries the edit, then fails: the write goes on to the next segment."""

            def attempt(self):
                try:
                    edit(core.Registry.instance(used).get_schema("calling"))
                except RuntimeError as error:
                    refusals.append(str(error))

            def parse(self, inputs, outputs, context):
                self.attempt()
                return ParseResult(success=False, message="tried")

            def format(self, inputs, context):
                self.attempt()
                return FormatResult(success=False, message="tried")

        info = KovraFunctorInfo(uid="tests.EditTree", name="edit_tree", module="tests")
        core.Registry.instance(used).register_functor(info, EditTree())
        resolver = GenericResolver(config_id=used, schema="calling")
        read = resolver.context_from_path("/c/s/t/u")
        written = resolver.path_from_context({"show": "s", "name": "n", "c": "c"})
        # The segment whose rule failed still takes its component.
        assert (read.status, read.schema_endpoint, read.context) == (ResolverStatus.SUCCESS, "b",
                                                                     {"show": "s", "b": "u"})
        assert (written.status, written.resolved_path) == (ResolverStatus.SUCCESS, "/c/s/n/c")
        assert len(refusals) == 2
        assert all(r.startswith("a schema's tree cannot be changed during a resolver call") for r in refusals)
        # Between calls the same edit is taken: the resolver answers as one of
        # a registry whose schema was edited before it was used.
        edit(core.Registry.instance(used).get_schema("calling"))
        fresh = registry_name()
        loader = core.FileSchemaLoader(core.Registry.instance(fresh))
        loader.preload()
        edit(loader.load_schema("calling"))
        core.Registry.instance(fresh).register_functor(info, EditTree())
        assert calls(resolver) == calls(GenericResolver(config_id=fresh, schema="calling"))


def calls(resolver):
    read = resolver.context_from_path("/c/s/t/u")
    written = resolver.path_from_context({"show": "s", "name": "n", "c": "c"})
    return [(int(r.status), r.resolved_path, json.dumps(r.context, sort_keys=True)) for r in (read, written)]
