"""Boxes that share their entries underneath still behave as copies: a write
reaches the Box written and no other, whichever of them writes first, and a
Box read from a result outlives the result."""
import gc

import pytest

from kovra import Box, GenericResolver, KovraContextResolve, KovraPathResolve

SHOT_PATH = "/mnt/prod/demo/shots/sq010/sh0040"


def writes():
    """Each way of changing a Box, with the entry it leaves."""
    return [
        ("set item", lambda box: box.__setitem__("a", 9)),
        ("set attribute", lambda box: setattr(box, "a", 9)),
        ("add", lambda box: box.__setitem__("new", 1)),
        ("delete", lambda box: box.__delitem__("a")),
    ]


def pairs():
    """Two Boxes that begin with the same entries, made in each way that shares them."""
    def copied():
        first = Box({"a": {"b": 1}, "c": 2})
        return first, Box(first)

    def nested():
        outer = Box({"n": {"a": {"b": 1}, "c": 2}})
        return outer.n, outer["n"]

    def from_result():
        result = KovraContextResolve(context={"a": {"b": 1}, "c": 2})
        return result.context, result.context

    def nested_in_list():
        outer = Box({"n": {"a": {"b": 1}, "c": 2}})
        return outer.get("n"), outer.values()[0]

    return [copied, nested, from_result, nested_in_list]


@pytest.mark.parametrize("make", pairs())
@pytest.mark.parametrize("name, write", writes())
@pytest.mark.parametrize("first_writes", [True, False])
def test_a_write_reaches_one_box_only(make, name, write, first_writes):
    first, second = make()
    before = second.to_dict()
    writer, other = (first, second) if first_writes else (second, first)
    write(writer)
    assert other.to_dict() == before
    assert writer.to_dict() != before
    # Writing again, now that nothing else sees the entries, still lands.
    writer["again"] = 1
    assert writer["again"] == 1 and "again" not in other


def test_nested_reads_do_not_see_later_writes_of_the_outer_box():
    outer = Box({"n": {"a": 1}})
    inner = outer.n
    outer["n"] = {"a": 2}
    del outer["n"]
    assert inner == {"a": 1}
    inner.a = 3
    assert inner == {"a": 3} and "n" not in outer


@pytest.mark.parametrize("cls", [KovraContextResolve, KovraPathResolve])
def test_context_outlives_its_result(cls):
    context = cls(context={"a": {"b": [1, "x"]}}).context
    nested = context.a
    gc.collect()
    assert context.to_dict() == {"a": {"b": [1, "x"]}} and nested == {"b": [1, "x"]}


def test_resolving_from_a_box_changed_later(example_schema_env):
    resolver = GenericResolver(config_id="box-sharing")
    parsed = resolver.context_from_path(SHOT_PATH)
    context = parsed.context
    written = resolver.path_from_context(context, endpoint=parsed.schema_endpoint)
    assert written.resolved_path == SHOT_PATH
    seen = (parsed.context.to_dict(), written.context.to_dict())
    # The core read the entries as they were; changing the Box now changes
    # neither that result nor the one it came from.
    context.shot.name = "sh9999"
    context["shot"] = dict(context.shot.to_dict(), name="sh9999")
    assert (parsed.context.to_dict(), written.context.to_dict()) == seen
    again = resolver.path_from_context(context, endpoint=parsed.schema_endpoint)
    assert again.resolved_path == SHOT_PATH.replace("sh0040", "sh9999")
    assert resolver.path_from_context(parsed.context, endpoint=parsed.schema_endpoint).resolved_path == SHOT_PATH


def resolved_results(resolver):
    """A result of each resolver call, whose context the Box reads in place."""
    parsed = resolver.context_from_path(SHOT_PATH)
    return [parsed, resolver.path_from_context(parsed.context, endpoint=parsed.schema_endpoint)]


def test_contexts_of_resolver_results_are_copies_to_python(example_schema_env):
    resolver = GenericResolver(config_id="box-sharing-results")
    for result in resolved_results(resolver):
        before = result.context.to_dict()
        first, second = result.context, result.context
        first["shot"] = {"name": "sh1111"}
        first["added"] = 1
        assert result.context.to_dict() == before and second.to_dict() == before
        # With the result gone, the Boxes still hold the entries, each its own.
        del result
        gc.collect()
        second["added"] = 2
        del second["shot"]
        assert first["added"] == 1 and first.shot.name == "sh1111"
        assert second["added"] == 2 and "shot" not in second
        assert set(before) <= set(first)
