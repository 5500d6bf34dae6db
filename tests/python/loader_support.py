"""Builds a schema through the module's own loader from a document written to a
temporary search path."""

import pytest

import kovra


def load_schema(tmp_path, monkeypatch, uid, document):
    core = getattr(kovra, "core", None)
    if core is None or not hasattr(core, "FileSchemaLoader"):
        pytest.skip("the core submodule has no schema loader in this build")
    (tmp_path / (uid + ".kovra")).write_text(document)
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(tmp_path))
    registry = core.Registry(uid)
    loader = core.FileSchemaLoader(registry)
    loader.preload()
    return loader, registry, loader.load_schema(uid)
