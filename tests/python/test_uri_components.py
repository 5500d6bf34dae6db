"""URIs read, written back and read again from Python: queries holding '/' or '\\', folders that
decode to a text beginning with '?', control characters in query values, and roots that name a
host."""
import uuid

import pytest

import kovra
from kovra import GenericResolver, ResolverStatus

SUCCESS = ResolverStatus.SUCCESS

FOLDERS = r"""{
  uid: "folders", root_path: "media://", segmenter: "URISegmenter",
  paths: { host: { pattern: "[a-z]+", target: "host", endpoint: "host", paths: {
    name: { pattern: "[\\s\\S]+", target: "name", endpoint: "name", paths: {
      query: { pattern: "\\?[\\s\\S]*", target: "query", endpoint: "query" } } } } } },
}"""

PARTS = r"""{
  uid: "parts", root_path: "part://", segmenter: "URISegmenter",
  paths: { server: { pattern: "[a-z]+", target: "server", paths: {
    query: { pattern: "\\?([\\s\\S]*)", endpoint: "query", partition_segmenter: "QueryParamsSegmenter",
      partitions: [ { name: "other", pattern: "([^=]+)=([\\s\\S]*)", is_fallback: true, format: "$K=$V",
        parse: { targets: { "options.{group[1]}": { group: 2 } } } } ] } } } },
}"""

OPTIONS = r"""{
  uid: "options", root_path: "opts://", segmenter: "URISegmenter",
  paths: { server: { pattern: "main", target: "server", paths: {
    query: { pattern: "\\?(.*)", endpoint: "query", partition_segmenter: "QueryParamsSegmenter",
      partitions: [
        { name: "version", pattern: "v=(\\d+)", format: "v={version}",
          targets: { version: { group: 1, type: "int" } } },
        { name: "other", pattern: "([^=]*)=(.*)", is_fallback: true, format: "$K=$V",
          parse: { targets: { "options.{group[1]}": { group: 2 } } } } ] } } } },
}"""

HOSTED = r"""{
  uid: "hosted", root_path: "media://srv", segmenter: "URISegmenter",
  paths: { who: { pattern: "[^?]+", target: "who", endpoint: "who", paths: {
    t: { pattern: "[^?]+", target: "t", endpoint: "t" } } } },
}"""


def plain(value):
    """A context as plain dicts, for comparing."""
    if isinstance(value, (dict, kovra.Box)):
        return {key: plain(value[key]) for key in value}
    return value


@pytest.fixture
def resolver(tmp_path, monkeypatch):
    (tmp_path / "folders.kovra").write_text(FOLDERS)
    (tmp_path / "parts.kovra").write_text(PARTS)
    (tmp_path / "options.kovra").write_text(OPTIONS)
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(tmp_path))
    return GenericResolver(config_id=f"uri-components-{uuid.uuid4()}")


def round_trip(resolver, path):
    """The path read, written back from its context and read again; the written path."""
    read = resolver.context_from_path(path)
    assert read.status == SUCCESS, path
    written = resolver.path_from_context(read.context, [read.schema_endpoint], [read.schema_uid])
    assert written.status == SUCCESS, path
    again = resolver.context_from_path(written.resolved_path)
    assert again.status == SUCCESS and again.schema_endpoint == read.schema_endpoint, path
    assert plain(again.context) == plain(read.context), path
    return written.resolved_path


class TestUriComponentsMendedFaults:
    @pytest.mark.parametrize("path, key, value", [
        ("media://h/n?next=/home", "query", "?next=/home"),
        ("media://h/n?u=http://x/y", "query", "?u=http://x/y"),
        ("media://h/n?p=C:\\x", "query", "?p=C:\\x"),
        ("part://main?path=a/b", "path", "a/b"),
        ("part://main?a\\b=/", "a\\b", "/"),
    ])
    def test_a_query_holding_separators_writes_back(self, resolver, path, key, value):
        read = resolver.context_from_path(path)
        assert read.status == SUCCESS
        assert plain(read.context).get("options", read.context).get(key) == value
        assert round_trip(resolver, path) == path

    def test_folders_keep_refusing_separators_both_ways(self, resolver):
        written = resolver.path_from_context({"host": "h", "name": "a/b"}, ["name"], ["folders"])
        assert written.status != SUCCESS
        for path in ("media://h/a%2Fb", "media://h/%2E%2E", "media://h/a%5Cb"):
            assert resolver.context_from_path(path).status != SUCCESS, path

    @pytest.mark.parametrize("path, name, written", [
        ("media://h/%3Fx?y=1", "?x", "media://h/%3Fx?y=1"),
        ("media://h/%3Fx", "?x", "media://h/%3Fx"),
        ("media://h?x", "?x", "media://h/%3Fx"),
    ])
    def test_a_folder_that_begins_with_a_question_mark_stays_a_folder(self, resolver, path, name, written):
        read = resolver.context_from_path(path)
        assert read.context["name"] == name
        assert read.resolved_path == written
        assert round_trip(resolver, path) == written

    def test_a_folder_alone_is_no_query(self, resolver):
        written = resolver.path_from_context({"host": "h", "name": "?x"}, ["name"], ["folders"])
        assert (written.status, written.resolved_path) == (SUCCESS, "media://h/%3Fx")

    @pytest.mark.parametrize("value, text", [
        ("v\nv", "v%0Av"), ("a\r\nb", "a%0D%0Ab"), ("\t\x00\x7f", "%09%00%7F"), ("a/b c", "a/b%20c"),
    ])
    def test_control_characters_in_a_query_value_are_escaped(self, resolver, value, text):
        context = {"server": "main", "options": {"k": value}}
        written = resolver.path_from_context(context, ["query"], ["parts"])
        assert (written.status, written.resolved_path) == (SUCCESS, "part://main?k=" + text)
        read = resolver.context_from_path(written.resolved_path)
        assert (read.status, read.schema_endpoint) == (SUCCESS, "query")
        assert plain(read.context) == context

    def test_join_segments_gives_a_split_uri_back(self):
        uri = kovra.segmenters.URISegmenter()
        for path in ("media://h/%3Fx?y=1", "media://h/%3Fq/a", "media://h/%3Fa%0Ab", "media://%3Fx"):
            parts = uri.split_path("media://", path)
            assert uri.join_segments("media://", parts) == path
        # Lists that already came back keep their answers.
        assert uri.join_segments("proj://host/base/", ["a", "b", "?x=1"]) == "proj://host/base/a/b?x=1"
        assert uri.join_segments("proj://h", ["?next=/home"]) == "proj://h?next=/home"


class TestQueryOptionNamesMendedFaults:
    """A query parameter whose name holds a dot reads as a nested option and is written back as
    its dotted key; an empty name names no option."""

    @pytest.mark.parametrize("path, options", [
        ("opts://main/?v=3&filter.name=hero", {"filter": {"name": "hero"}}),
        ("opts://main/?v=3&a.b.c=1&a.d=2&z=9", {"a": {"b": {"c": "1"}, "d": "2"}, "z": "9"}),
    ])
    def test_a_dotted_name_is_written_back(self, resolver, path, options):
        read = resolver.context_from_path(path)
        assert read.status == SUCCESS
        assert plain(read.context) == {"server": "main", "version": 3, "options": options}
        assert round_trip(resolver, path) == path.replace("/?", "?")

    @pytest.mark.parametrize("path", [
        "opts://main/?v=3&a=1&=x", "opts://main/?v=3&=x&a=1", "opts://main/?v=3&a=1&b..c=2",
    ])
    def test_an_empty_name_leaves_the_options_alone(self, resolver, path):
        read = resolver.context_from_path(path)
        assert read.status == SUCCESS
        assert plain(read.context) == {"server": "main", "version": 3, "options": {"a": "1"}}


class TestUriRootWithAHostMendedFaults:
    """A root that names a host reads only the URIs that begin with it (its case aside), and what
    it reads writes back to the same URI; other hosts go to the root of the scheme alone
    ("folders", media://), whose first component is the host."""

    @pytest.fixture
    def hosted(self, resolver, tmp_path):
        (tmp_path / "hosted.kovra").write_text(HOSTED)
        return resolver

    def test_split_path_drops_the_root_from_its_own_uris_only(self):
        uri = kovra.segmenters.URISegmenter()
        assert uri.split_path("media://srv", "media://SRV/x") == ["x"]
        assert uri.split_path("media://srv", "media://other/x") == ["other", "x"]
        assert uri.split_path("media://srv", "media://srvx/y") == ["srvx", "y"]
        assert uri.matches_root("media://srv", "media://other/x")

    @pytest.mark.parametrize("path, uid, context", [
        ("media://srv/x", "hosted", {"who": "x"}),
        ("media://srv/x/y", "hosted", {"who": "x", "t": "y"}),
        ("media://other/x", "folders", {"host": "other", "name": "x"}),
        ("media://srvx/y", "folders", {"host": "srvx", "name": "y"}),
    ])
    def test_a_uri_reads_with_the_schema_whose_root_begins_it(self, hosted, path, uid, context):
        read = hosted.context_from_path(path)
        assert (read.status, read.schema_uid, plain(read.context)) == (SUCCESS, uid, context)
        assert read.resolved_path == path
        assert hosted.schema_from_path(path) == uid
        assert round_trip(hosted, path) == path
