"""context_from_path and path_from_context answer every form of a call as the
binding library's dispatcher does. An instance of a Python subclass always
takes the dispatcher's way, so each call made on a plain resolver is checked
against the same call made on a subclass instance, results and errors alike."""
import re

import pytest

import kovra
from kovra import Box, GenericResolver, KovraContextResolve, KovraPathResolve

SHOT_PATH = "/mnt/prod/demo/shots/sq010/sh0040"
SHOT = {"project": {"name": "demo"}, "shot": {"sequence": "sq010", "name": "sh0040"}}


class LongWay(GenericResolver):
    pass


class Text(str):
    pass


def spelled(name):
    """The keyword `name` as a string that is not the interned one."""
    return "".join(list(name))


@pytest.fixture
def resolvers(example_schema_env):
    return GenericResolver(config_id="call-shortcut"), LongWay(config_id="call-shortcut")


def outcome(resolver, method, args, kwargs):
    """What a call gives, as plain data; errors by type and message, with the
    resolver's own repr taken out of the message."""
    try:
        result = getattr(resolver, method)(*args, **kwargs)
    except Exception as error:  # compared, not hidden
        return type(error), re.sub(r"<[\w.]+ object at 0x[0-9a-f]+>",
                                   "SELF", str(error))
    return (type(result).__name__, int(result.status), result.resolved_path, result.schema_uid,
            result.schema_endpoint, result.context.to_dict(), [m.resolved_path for m in result.matches])


READS = [
    ((SHOT_PATH,), {}),
    ((), {"path": SHOT_PATH}),
    ((SHOT_PATH, "shot"), {}),
    ((SHOT_PATH, None, None), {}),
    ((SHOT_PATH,), {"endpoint": ["shot", "legacy_shot"], "schema": None}),
    ((SHOT_PATH,), {spelled("endpoint"): "shot"}),
    ((), {spelled("path"): SHOT_PATH}),
    ((Text(SHOT_PATH),), {}),
    ((SHOT_PATH.encode(),), {}),
    (("/mnt/prod/\udcff",), {}),
    ((SHOT_PATH,), {"schema": 5}),
    ((SHOT_PATH,), {"endpoint": {"shot"}}),
    ((5,), {}),
    ((None,), {}),
    ((), {}),
    ((SHOT_PATH,), {"path": SHOT_PATH}),
    ((SHOT_PATH,), {"colour": 1}),
    ((SHOT_PATH, None, None, None), {}),
]

WRITES = [
    ((SHOT,), {}),
    ((Box(SHOT),), {"endpoint": "shot"}),
    ((), {"context": SHOT, "endpoint": "shot"}),
    ((SHOT, "shot", None, True), {}),
    ((SHOT,), {"endpoint": "shot", "include_children": False}),
    ((SHOT,), {"include_children": 1}),
    ((SHOT,), {"include_children": None}),
    ((SHOT,), {spelled("endpoint"): "shot"}),
    ((SHOT,), {"schema": ["nowhere"]}),
    ((Box(),), {}),
    ((None,), {}),
    ((5,), {}),
    (([("project", {"name": "demo"})],), {}),
    ((), {}),
    ((SHOT,), {"context": SHOT}),
    ((SHOT,), {"colour": 1}),
    ((SHOT, None, None, False, None), {}),
]


@pytest.mark.parametrize("method, args, kwargs", [("context_from_path",) + call for call in READS] +
                         [("path_from_context",) + call for call in WRITES])
def test_every_form_of_a_call_gives_what_the_dispatcher_gives(resolvers, method, args, kwargs):
    short, long_way = resolvers
    assert outcome(short, method, args, kwargs) == outcome(long_way, method, args, kwargs)


def test_the_method_objects_are_those_of_the_binding():
    for name in ("context_from_path", "path_from_context"):
        method = getattr(GenericResolver, name)
        assert type(method).__name__ == "instancemethod"
        assert method.__doc__.startswith(f"{name}(self: kovra.resolvers.GenericResolver")



class ContextLongWay(KovraContextResolve):
    pass


class PathLongWay(KovraPathResolve):
    pass


RECORD = {"context": {"a": {"b": 1}}, "resolved_path": "/r"}


@pytest.mark.parametrize("short, long_way", [(KovraContextResolve, ContextLongWay), (KovraPathResolve, PathLongWay)])
@pytest.mark.parametrize("name", ["context", "resolved_path"])
def test_attribute_reads_give_what_the_dispatcher_gives(short, long_way, name):
    def read(make, *args):
        try:
            value = getattr(short, name).fget(*args) if args else getattr(make(**RECORD), name)
        except Exception as error:  # compared, not hidden
            return type(error), re.sub(r"<[\w.]+ object at 0x[0-9a-f]+>", "SELF", str(error))
        return type(value).__name__, value.to_dict() if isinstance(value, Box) else value

    assert read(short) == read(long_way)
    assert read(short)[0] in ("Box", "str")
    assert getattr(short(), name) == getattr(long_way(), name)
    other = KovraPathResolve if short is KovraContextResolve else KovraContextResolve
    for args in ((5,), (other(**RECORD),), (short(**RECORD), 1)):
        outcome = read(None, *args)
        assert outcome[0] is TypeError, outcome


class TestShortcutsInUseMendedFaults:
    """Each shortcut answers the calls it is made for: a binding library that
    no longer lets one in would give the same answers, only slower, and only
    kovra._shortcut_calls shows it."""

    SHORTCUTS = {"GenericResolver.context_from_path", "GenericResolver.path_from_context",
                 "KovraContextResolve.context", "KovraContextResolve.resolved_path",
                 "KovraPathResolve.context", "KovraPathResolve.resolved_path"}

    @staticmethod
    def calls(resolver):
        read = resolver.context_from_path(SHOT_PATH, endpoint="shot")
        written = resolver.path_from_context(context=Box(SHOT), endpoint="shot")
        return read.context, read.resolved_path, written.context, written.resolved_path

    def test_every_shortcut_takes_its_plain_calls(self, resolvers):
        short, _ = resolvers
        before = kovra._shortcut_calls()
        assert set(before) == self.SHORTCUTS
        self.calls(short)
        after = kovra._shortcut_calls()
        assert {name: after[name] - before[name] for name in self.SHORTCUTS} == dict.fromkeys(self.SHORTCUTS, 1)

    def test_subclasses_and_other_forms_go_the_long_way(self, resolvers):
        short, long_way = resolvers
        before = kovra._shortcut_calls()
        long_way.context_from_path(SHOT_PATH, endpoint="shot")
        long_way.path_from_context(context=Box(SHOT), endpoint="shot")
        short.context_from_path(Text(SHOT_PATH))
        short.path_from_context(SHOT, include_children=1)
        for record in (ContextLongWay(**RECORD), PathLongWay(**RECORD)):
            record.context, record.resolved_path
        assert kovra._shortcut_calls() == before
