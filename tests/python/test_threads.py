"""Resolvers on several threads at once, each thread with its own resolver, give
what one thread alone gives: on one registry name and on a name per thread."""
import json
import pathlib
import threading
import uuid

import pytest

import kovra
from kovra import GenericResolver, Verbosity

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "schemas"
PATHS = [
    "/mnt/prod/demo",
    "/mnt/prod/demo/shots/sq010/sh0040",
    "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
    "/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
    "/mnt/prod/demo/SQ020_SH0100",
    "/mnt/prod/demo/SQ020_SH0100/comp/notes.txt",
    "/mnt/prod/demo/props",
    "/srv/elsewhere/file.txt",
]
SHOT = {"project": {"name": "demo"}, "shot": {"sequence": "sq010", "name": "sh0040"}}
THREADS = 8
ROUNDS = 15
TIMEOUT = 120


@pytest.fixture(autouse=True)
def schema_path(monkeypatch):
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(EXAMPLES))


def seen(result):
    """What a result says, as plain data that compares across threads."""
    return (int(result.status), result.resolved_path, result.schema_uid, result.schema_endpoint,
            result.schema_endpoint_path, result.used_deprecated_traversal,
            json.dumps(result.context.to_dict(), sort_keys=True),
            [(m.resolved_path, m.schema_endpoint) for m in result.matches])


def workload(**resolver_args):
    """Every sample path to context and back, and one ambiguous shot; the
    resolvers are made here, on the calling thread."""
    resolver = GenericResolver(**resolver_args)
    deprecated = GenericResolver(include_deprecated=True, **resolver_args)
    results = []
    for path in PATHS:
        parsed = resolver.context_from_path(path)
        results.append((parsed.source_path, parsed.unresolved_path) + seen(parsed))
        results.append(seen(resolver.path_from_context(parsed.context, endpoint=parsed.schema_endpoint)))
    results.append(seen(deprecated.path_from_context(SHOT, endpoint=["shot", "legacy_shot"])))
    results.append(resolver.schema_from_path(PATHS[2]))
    return results


def run_threads(args_of_thread):
    """Runs workload ROUNDS times on each thread, all starting together;
    returns each thread's results, or fails on an error or a hang."""
    start = threading.Barrier(len(args_of_thread))
    results = [None] * len(args_of_thread)
    errors = []

    def work(index):
        try:
            start.wait()
            results[index] = [workload(**args_of_thread[index]) for _ in range(ROUNDS)]
        except BaseException as error:  # reported on the main thread
            errors.append(error)
            start.abort()

    workers = [threading.Thread(target=work, args=(i,), daemon=True) for i in range(len(args_of_thread))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(TIMEOUT)
    assert not any(worker.is_alive() for worker in workers), "a resolver thread did not finish"
    assert not errors, errors
    return results


@pytest.fixture(scope="module")
def expected():
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("KOVRA_SCHEMA_PATH", str(EXAMPLES))
        return workload()


def test_one_thread_sees_the_samples(expected):
    statuses = [entry[2] for entry in expected[0:16:2]]
    assert statuses == [1, 1, 1, 1, 1, 4, 16, 16]
    assert expected[-1] == "production"


class TestConcurrentResolvers:
    def test_default_registry_shared_by_all_threads(self, expected):
        for rounds in run_threads([{}] * THREADS):
            assert all(result == expected for result in rounds)

    def test_a_registry_name_per_thread(self, expected):
        names = [f"threads-{uuid.uuid4().hex}" for _ in range(THREADS)]
        for rounds in run_threads([{"config_id": name} for name in names]):
            assert all(result == expected for result in rounds)

    def test_shared_and_own_registries_mixed(self, expected):
        shared = f"threads-shared-{uuid.uuid4().hex}"
        args = [{}, {"config_id": shared}, {"config_id": f"threads-{uuid.uuid4().hex}"}] * 3
        for rounds in run_threads(args):
            assert all(result == expected for result in rounds)

    def test_verbosity_changed_while_resolvers_run(self, expected):
        done = threading.Event()

        def toggle():
            while not done.is_set():
                kovra.set_verbosity(Verbosity.Quiet)
                kovra.set_verbosity(0)

        toggler = threading.Thread(target=toggle, daemon=True)
        toggler.start()
        try:
            for rounds in run_threads([{}] * (THREADS // 2)):
                assert all(result == expected for result in rounds)
        finally:
            done.set()
            toggler.join(TIMEOUT)
        assert not toggler.is_alive()
