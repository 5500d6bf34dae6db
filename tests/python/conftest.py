"""Shared setup of the Python tests: where the built module is found, and the example schemas."""
import os
import pathlib
import sys

import pytest

REPO_ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE_SCHEMAS = REPO_ROOT / "examples" / "schemas"

# The runner puts the build's python/ folder on PYTHONPATH; KOVRA_PYTHON_BUILD
# names such a folder explicitly and wins over it.
_build = os.environ.get("KOVRA_PYTHON_BUILD")
if _build:
    sys.path.insert(0, str(pathlib.Path(_build).resolve()))


@pytest.fixture(scope="session")
def example_schemas():
    """The folder of the example schema files."""
    return EXAMPLE_SCHEMAS


@pytest.fixture
def example_schema_env(monkeypatch, example_schemas):
    """KOVRA_SCHEMA_PATH pointed at the example schemas for one test."""
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(example_schemas))
    return example_schemas
