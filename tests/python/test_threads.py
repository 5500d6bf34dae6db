"""Resolvers on several threads at once give what one thread alone gives: each
thread with its own resolver (on one registry name and on a name per thread),
and one resolver shared by a pool of threads."""
import json
import pathlib
import threading
import uuid
from concurrent.futures import ThreadPoolExecutor

import pytest

import kovra
from kovra import FormatResult, GenericResolver, KovraFunctorInfo, ParseResult, ResolvedValue, Verbosity
from kovra.core import Registry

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


# A resolver kept at module level, as a program keeps one, that a thread pool
# calls: set afresh by each run below, so its first calls are made by the pool.
shared_resolver = None

REENTRY_SCHEMA = {
    "uid": "reentry",
    "root_path": "/srv/reentry",
    "segmenter": "FilesystemSegmenter",
    "templates": {"tag": {"format": [{"expression": "$again({show.name})"}]}},
    "paths": {"show": {
        "pattern": "[a-z]+",
        "endpoint": "show",
        "parse": {"expressions": ["$again({value}) -> tagged"],
                  "targets": {"show.name": "value", "show.tag": "tagged"}},
        "format": [{"expression": "$again({show.name})", "when": {"key": "show.name", "exists": True}}],
        "paths": {"shot": {"pattern": "sh\\d{4}", "endpoint": "shot", "target": "shot.name"}},
    }},
}
REENTRY_PATHS = ["/srv/reentry/alpha", "/srv/reentry/beta/sh0010", "/srv/reentry/gamma/take1"]


class CallingBack:
    """A functor that calls back into the resolver calling it: reading appends
    the project code that resolver reads from a shot path, writing gives its
    input back when that resolver writes the project's path."""

    def __init__(self):
        self.resolver = None

    def parse(self, inputs, outputs, context):
        shot = self.resolver.context_from_path("/mnt/prod/demo/shots/sq010/sh0040")
        code = shot.context.to_dict()["project"]["code"]
        return ParseResult(success=True, outputs={o.name: ResolvedValue(f"{inputs[0]}@{code}") for o in outputs})

    def format(self, inputs, context):
        project = self.resolver.path_from_context({"project": {"name": "demo"}}, endpoint=["project"])
        if project.resolved_path != "/mnt/prod/demo":
            return FormatResult(success=False, message="no project path")
        return FormatResult(success=True, output=str(inputs[0]))


def fresh_resolver(**options):
    """A cold resolver on a registry of its own, whose "again" functor calls
    back into it."""
    name = f"threads-shared-{uuid.uuid4().hex}"
    functor = CallingBack()
    Registry.instance(name).register_functor(
        KovraFunctorInfo(uid="tests.reentry.again", name="again", module="tests.reentry"), functor)
    functor.resolver = GenericResolver(config_id=name, **options)
    return functor.resolver


def operations(written):
    """The calls the pool makes, each giving plain data: every path read, every
    context in `written` (context, endpoint) written back, the template calls."""
    calls = [lambda r, path=path: seen(r.context_from_path(path)) for path in PATHS + REENTRY_PATHS]
    calls += [lambda r, c=context, e=endpoint: seen(r.path_from_context(c, endpoint=e))
              for context, endpoint in written]
    calls += [
        lambda r: seen(r.path_from_context(SHOT, endpoint=["shot", "legacy_shot"])),
        lambda r: r.available_templates(),
        lambda r: r.parse_template_value("comp", "task"),
        lambda r: r.format_template_value({"show": {"name": "gamma"}}, "tag"),
        lambda r: r.schema_from_path(PATHS[2]),
    ]
    return calls


class TestOneResolverSharedByAThreadPool:
    RUNS = 5

    @pytest.fixture
    def schema_path(self, monkeypatch, tmp_path):
        (tmp_path / "reentry.kovra").write_text(json.dumps(REENTRY_SCHEMA))
        monkeypatch.setenv("KOVRA_SCHEMA_PATH", f"{EXAMPLES};{tmp_path}")

    @pytest.fixture
    def calls(self, schema_path):
        reader = fresh_resolver()
        written = []
        for path in PATHS + REENTRY_PATHS:
            result = reader.context_from_path(path)
            if result.schema_endpoint:
                written.append((result.context.to_dict(), [result.schema_endpoint]))
        return operations(written)

    def test_one_thread_sees_the_calls_back(self, calls):
        one = fresh_resolver()
        answers = [call(one) for call in calls]
        reads = len(PATHS) + len(REENTRY_PATHS)
        assert json.loads(answers[len(PATHS)][6])["show"] == {"name": "alpha", "tag": "alpha@DEMO"}
        writes = answers[reads:-5]
        assert [write[:2] for write in writes[-2:]] == [(1, "/srv/reentry/alpha"), (1, "/srv/reentry/beta/sh0010")]
        assert answers[-4:] == [["tag", "task"], {"label": "Comp", "name": "comp", "value": "comp"}, "gamma",
                                "production"]

    @pytest.mark.parametrize("options", [{}, {"include_deprecated": True}], ids=["default", "deprecated"])
    def test_answers_are_one_threads(self, calls, options):
        global shared_resolver
        one = fresh_resolver(**options)
        expected = [call(one) for call in calls]
        order = list(range(len(calls))) * 3
        with ThreadPoolExecutor(max_workers=THREADS) as pool:
            for _ in range(self.RUNS):
                shared_resolver = fresh_resolver(**options)
                futures = [(index, pool.submit(lambda i=index: calls[i](shared_resolver))) for index in order]
                for index, future in futures:
                    assert future.result(timeout=TIMEOUT) == expected[index], index
        shared_resolver = None
