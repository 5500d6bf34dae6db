"""docs/schemas.md: every example schema loads, every path and context shown beside it
resolves as the page says (the hidden "check" comments after each example), and every Python
example marked to run (a "check" comment holding {"run": true}) runs with its assertions."""
import json
import os
import pathlib
import re
import uuid

import pytest

import kovra
from kovra import GenericResolver, ResolverStatus

REFERENCE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "schemas.md"
FENCE = re.compile(r"```(json5|python)\n(.*?)```\n((?:<!-- check .*? -->\n)*)", re.S)
CHECK = re.compile(r"<!-- check (.*?) -->")
UID = re.compile(r'^\s*uid:\s*"([^"]+)"', re.M)
REGISTRY = "schema_reference"


def fenced_blocks():
    """(language, text, checks, line) for each fenced block of the page, in page order."""
    page = REFERENCE.read_text()
    return [(m.group(1), m.group(2), [json.loads(c) for c in CHECK.findall(m.group(3))],
             page.count("\n", 0, m.start()) + 2) for m in FENCE.finditer(page)]


BLOCKS = fenced_blocks()
EXAMPLES = [(UID.search(text).group(1), text, checks) for kind, text, checks, _ in BLOCKS if kind == "json5"]
CHECKS = [(uid, check) for uid, _, checks in EXAMPLES for check in checks]
RUNS = [(line, text) for kind, text, checks, line in BLOCKS if kind == "python" and {"run": True} in checks]
# Examples whose document is refused: the check shows the refusal line.
REFUSED = {uid for uid, check in CHECKS if check.get("log", "").startswith("Refused schema")}


def check_id(case):
    uid, check = case
    kind = next(k for k in ("read", "write", "format_template", "parse_template") if k in check)
    shown = {"write": check.get("path"), "parse_template": check.get("text")}.get(kind, check[kind])
    return f"{uid}-{kind}-{shown}"


def write_examples(folder, uids=None):
    for uid, text, _ in EXAMPLES:
        if uids is None or uid in uids:
            (folder / f"{uid}.kovra").write_text(text)
    return folder


@pytest.fixture(scope="module")
def search_path(tmp_path_factory):
    return write_examples(tmp_path_factory.mktemp("reference"))


@pytest.fixture
def resolver(search_path, monkeypatch):
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(search_path))
    kovra.core.Registry.instance(REGISTRY).clear_cache()
    return GenericResolver(config_id=REGISTRY)


def test_the_page_has_examples_with_checks():
    uids = [uid for uid, _, _ in EXAMPLES]
    assert len(uids) >= 10 and len(set(uids)) == len(uids)
    assert len(RUNS) >= 3
    # An example without checks of its own is run by the Python example after it.
    for n, (kind, text, checks, _) in enumerate(BLOCKS):
        if kind == "json5" and not checks:
            later = [b for b in BLOCKS[n + 1:] if b[0] == "json5" or {"run": True} in b[2]]
            assert later and later[0][0] == "python", UID.search(text).group(1)


@pytest.mark.parametrize("uid", [uid for uid, _, _ in EXAMPLES])
def test_every_example_loads(resolver, search_path, uid):
    loader = kovra.core.FileSchemaLoader(kovra.core.Registry.instance(REGISTRY))
    loader.preload()
    assert uid in loader.available_schema()
    if uid in REFUSED:
        with pytest.raises(RuntimeError):
            loader.load_schema(uid)
    else:
        assert loader.load_schema(uid).info.uid == uid


def logged_lines(capfd, call):
    """What `call` logs at Info, less the lines every call or first call writes."""
    capfd.readouterr()
    kovra.set_verbosity(kovra.Verbosity.Info)
    try:
        result = call()
    finally:
        kovra.set_verbosity(kovra.Verbosity.Quiet)
    lines = capfd.readouterr().out.splitlines()
    return result, [line for line in lines if "contextFromPath: " not in line and "Discovered " not in line]


@pytest.mark.parametrize("case", CHECKS, ids=check_id)
def test_example_resolves_as_shown(resolver, search_path, tmp_path, monkeypatch, capfd, case):
    uid, check = case
    schema = uid
    if "schemas" in check or "log" in check:
        # Shown among those schemas alone (a log: that schema alone, on a registry that has
        # read nothing before), with no schema filter unless the check gives one.
        monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(write_examples(tmp_path, check.get("schemas", [uid]))))
        resolver = GenericResolver(config_id=f"{REGISTRY}-{uuid.uuid4().hex}")
        schema = check.get("schema")
    if "read" in check:
        result, lines = logged_lines(capfd, lambda: resolver.context_from_path(check["read"], schema=schema))
        assert result.status == getattr(ResolverStatus, check["status"])
        if "context" in check:
            assert result.context.to_dict() == check["context"]
        if "endpoint" in check:
            assert result.schema_endpoint == check["endpoint"]
        if "deprecated" in check:
            assert result.used_deprecated_traversal == check["deprecated"]
        if "uid" in check:
            assert result.schema_uid == check["uid"]
        if "log" in check:
            expected = check["log"].replace("{file}", str(tmp_path / f"{uid}.kovra"))
            assert lines == ([expected] if expected else [])
    elif "write" in check:
        endpoint = [check["endpoint"]] if "endpoint" in check else None
        result = resolver.path_from_context(check["write"], endpoint=endpoint, schema=schema)
        assert result.status == ResolverStatus.SUCCESS
        assert result.resolved_path == check["path"]
        if "uid" in check:
            assert result.schema_uid == check["uid"]
    elif "format_template" in check:
        assert resolver.format_template_value(
            check["context"], check["format_template"], schema=schema) == check["text"]
    else:
        assert resolver.parse_template_value(
            check["text"], check["parse_template"], schema=schema) == check["answer"]


@pytest.mark.parametrize("line, code", RUNS, ids=[f"line-{line}" for line, _ in RUNS])
def test_python_example_runs(search_path, tmp_path, monkeypatch, line, code):
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(search_path))
    monkeypatch.chdir(tmp_path)
    saved = dict(os.environ)
    try:
        exec(compile(code, f"{REFERENCE}:{line}", "exec"), {"__name__": "schemas_md_example"})
    finally:
        os.environ.clear()
        os.environ.update(saved)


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
