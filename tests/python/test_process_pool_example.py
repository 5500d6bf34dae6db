"""examples/process_pool.py: a few hundred paths read by a pool of worker processes, each with
its own resolver, come back as one resolver in this process reads them."""
import importlib
import pathlib
import re
import sys

import pytest

import kovra

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "process_pool.py"
COUNT = 300


@pytest.fixture
def example(example_schema_env, monkeypatch):
    # The workers import the example by its module name, as the pool pickles its functions.
    monkeypatch.syspath_prepend(str(EXAMPLE.parent))
    monkeypatch.delitem(sys.modules, "process_pool", raising=False)
    return importlib.import_module("process_pool")


def test_the_pool_reads_every_path_as_one_resolver_does(example):
    paths = example.sample_paths(COUNT)
    assert len(set(paths)) > COUNT // 2
    resolver = kovra.GenericResolver()
    expected = []
    for path in paths:
        result = resolver.context_from_path(path)
        expected.append((path, int(result.status), result.schema_endpoint, result.context.to_dict()))
    assert example.read_in_processes(paths, workers=2, chunk=64) == expected
    assert set(example.status_counts(expected)) == {"SUCCESS", "PARTIAL", "ERROR"}


def test_the_script_prints_the_counts(example, capsys):
    assert example.main(["process_pool.py", str(COUNT), "2"]) == 0
    assert capsys.readouterr().out == \
        f"{COUNT} paths read by 2 worker processes: SUCCESS 240, PARTIAL 30, ERROR 30\n"


def test_the_readme_shows_the_example_as_it_is():
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("## Many paths on many cores"):]
    shown = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert "ProcessPoolExecutor" in shown and shown in EXAMPLE.read_text()
