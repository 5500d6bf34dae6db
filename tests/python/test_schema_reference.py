"""docs/schemas.md: every example schema loads, and every path and context shown beside it
resolves as the page says (the hidden "check" comment after each example)."""
import json
import pathlib
import re

import pytest

import kovra
from kovra import GenericResolver, ResolverStatus

REFERENCE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "schemas.md"
BLOCK = re.compile(r"```json5\n(.*?)```\n((?:<!-- check .*? -->\n)*)", re.S)
CHECK = re.compile(r"<!-- check (.*?) -->")
UID = re.compile(r'^\s*uid:\s*"([^"]+)"', re.M)
REGISTRY = "schema_reference"


def examples():
    """(uid, schema text, checks) for each example of the page, in page order."""
    found = []
    for block in BLOCK.finditer(REFERENCE.read_text()):
        text, checks = block.groups()
        found.append((UID.search(text).group(1), text,
                      [json.loads(c) for c in CHECK.findall(checks)]))
    return found


EXAMPLES = examples()
CHECKS = [(uid, check) for uid, _, checks in EXAMPLES for check in checks]


def check_id(case):
    uid, check = case
    kind = next(k for k in ("read", "write", "format_template") if k in check)
    return f"{uid}-{kind}-{check[kind] if kind != 'write' else check.get('path')}"


@pytest.fixture(scope="module")
def search_path(tmp_path_factory):
    folder = tmp_path_factory.mktemp("reference")
    for uid, text, _ in EXAMPLES:
        (folder / f"{uid}.kovra").write_text(text)
    return folder


@pytest.fixture
def resolver(search_path, monkeypatch):
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(search_path))
    kovra.core.Registry.instance(REGISTRY).clear_cache()
    return GenericResolver(config_id=REGISTRY)


def test_the_page_has_examples_with_checks():
    uids = [uid for uid, _, _ in EXAMPLES]
    assert len(uids) >= 10 and len(set(uids)) == len(uids)
    assert all(checks for _, _, checks in EXAMPLES)


@pytest.mark.parametrize("uid", [uid for uid, _, _ in EXAMPLES])
def test_every_example_loads(resolver, search_path, uid):
    loader = kovra.core.FileSchemaLoader(kovra.core.Registry.instance(REGISTRY))
    loader.preload()
    assert uid in loader.available_schema()
    assert loader.load_schema(uid).info.uid == uid


@pytest.mark.parametrize("case", CHECKS, ids=check_id)
def test_example_resolves_as_shown(resolver, case):
    uid, check = case
    if "read" in check:
        result = resolver.context_from_path(check["read"], schema=uid)
        assert result.status == getattr(ResolverStatus, check["status"])
        if "context" in check:
            assert result.context.to_dict() == check["context"]
        if "endpoint" in check:
            assert result.schema_endpoint == check["endpoint"]
        if "deprecated" in check:
            assert result.used_deprecated_traversal == check["deprecated"]
    elif "write" in check:
        endpoint = [check["endpoint"]] if "endpoint" in check else None
        result = resolver.path_from_context(check["write"], endpoint=endpoint, schema=uid)
        assert result.status == ResolverStatus.SUCCESS
        assert result.resolved_path == check["path"]
    else:
        assert resolver.format_template_value(
            check["context"], check["format_template"], schema=uid) == check["text"]


class TestEditedSchemaFiles:
    """What the page and the README promise about editing a schema file."""

    def test_new_resolver_after_clear_cache_sees_the_edit(self, tmp_path, monkeypatch):
        schema = tmp_path / "edited.kovra"
        text = ('{ uid: "edited", root_path: "/srv/edited", segmenter: "FilesystemSegmenter",'
                ' paths: { a: { pattern: "%s", target: "a" } } }')
        schema.write_text(text % "one")
        monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(tmp_path))
        registry = "edited_schema_files"
        kovra.core.Registry.instance(registry).clear_cache()
        assert GenericResolver(config_id=registry).context_from_path("/srv/edited/one").status \
            == ResolverStatus.SUCCESS

        schema.write_text(text % "two")
        # The built schema stays cached in the registry until its cache is cleared.
        assert GenericResolver(config_id=registry).context_from_path("/srv/edited/two").status \
            == ResolverStatus.ERROR
        kovra.core.Registry.instance(registry).clear_cache()
        assert GenericResolver(config_id=registry).context_from_path("/srv/edited/two").status \
            == ResolverStatus.SUCCESS
