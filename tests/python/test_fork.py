"""os.fork while other threads resolve: the child's copy of a resolver, or of a schema being
compiled, must not be left locked by a thread the child does not have."""
import json
import os
import pathlib
import subprocess
import sys
import textwrap
import threading
import time
import uuid
import warnings

import pytest

import kovra
from kovra import GenericResolver, KovraFunctorInfo, ParseResult, ResolvedValue
from kovra.core import Registry

pytestmark = pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")

SHOT_FILE = "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr"
CHILD_SECONDS = 10


def forked(child, forked_at=None):
    """Forks; the child runs `child()` and exits 0 when it answers True. Gives the child's exit
    code, or None if it had not exited within CHILD_SECONDS (it is then killed). The parent
    appends to `forked_at` the time at which the fork returned."""
    with warnings.catch_warnings():
        # Python warns that forking a process with threads may deadlock: that is the case here.
        warnings.simplefilter("ignore", DeprecationWarning)
        pid = os.fork()
    if pid == 0:
        code = 1
        try:
            code = 0 if child() else 1
        finally:
            os._exit(code)
    if forked_at is not None:
        forked_at.append(time.monotonic())
    deadline = time.monotonic() + CHILD_SECONDS
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.005)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None


class Sleeping:
    """A functor that takes a while, in Python, and can fork from inside its call."""

    def __init__(self, seconds, fork_inside=False):
        self.seconds, self.fork_inside, self.ended, self.child = seconds, fork_inside, None, None

    def parse(self, inputs, outputs, context):
        time.sleep(self.seconds)
        if self.fork_inside:
            self.child = forked(lambda: True)
        self.ended = time.monotonic()
        return ParseResult(success=True, outputs={o.name: ResolvedValue(str(inputs[0])) for o in outputs})


SLOW_SCHEMA = {
    "uid": "slow",
    "root_path": "/srv/slow",
    "segmenter": "FilesystemSegmenter",
    "paths": {"show": {"pattern": "[a-z]+", "endpoint": "show",
                       "parse": {"expressions": ["$slow({value}) -> name"], "targets": {"show.name": "name"}}}},
}


@pytest.fixture
def slow_resolver(monkeypatch, tmp_path, example_schemas):
    (tmp_path / "slow.kovra").write_text(json.dumps(SLOW_SCHEMA))
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", f"{example_schemas};{tmp_path}")

    def make(functor):
        name = f"fork-{uuid.uuid4().hex}"
        Registry.instance(name).register_functor(
            KovraFunctorInfo(uid="tests.fork.slow", name="slow", module="tests.fork"), functor)
        return GenericResolver(config_id=name)
    return make


class TestForkWhileOtherThreadsResolveMendedFaults:
    def test_children_forked_while_threads_share_a_resolver_answer_as_it_does(self, example_schema_env):
        shared = GenericResolver()
        expected = shared.context_from_path(SHOT_FILE).context.to_dict()
        stop = threading.Event()

        def work():
            while not stop.is_set():
                shared.context_from_path(SHOT_FILE)

        threads = [threading.Thread(target=work, daemon=True) for _ in range(3)]
        for thread in threads:
            thread.start()
        try:
            codes = [forked(lambda: shared.context_from_path(SHOT_FILE).context.to_dict() == expected
                            and GenericResolver().context_from_path(SHOT_FILE).context.to_dict() == expected)
                     for _ in range(20)]
        finally:
            stop.set()
            for thread in threads:
                thread.join()
        assert codes == [0] * 20

    def test_a_fork_goes_ahead_while_a_python_functor_runs_on_another_thread(self, slow_resolver):
        functor = Sleeping(0.5)
        resolver = slow_resolver(functor)
        answers = []
        caller = threading.Thread(
            target=lambda: answers.append(resolver.context_from_path("/srv/slow/alpha").context.to_dict()))
        caller.start()
        time.sleep(0.1)
        forked_at = []
        code = forked(lambda: resolver.context_from_path("/srv/slow/beta").context.to_dict()
                      == {"show": {"name": "beta"}}, forked_at)
        caller.join()
        assert code == 0
        assert functor.ended is not None and forked_at[0] < functor.ended
        assert answers == [{"show": {"name": "alpha"}}]

    def test_a_fork_waits_for_a_setter_that_took_the_lock_of_tree_edits(self, example_schema_env):
        name = f"fork-{uuid.uuid4().hex}"
        resolver = GenericResolver(config_id=name)
        read = resolver.context_from_path(SHOT_FILE)
        expected = read.context.to_dict()
        schema = Registry.instance(name).get_schema(read.schema_uid)
        root = schema.info.root_path
        codes = []
        for _ in range(5):
            setter = threading.Thread(target=lambda: setattr(schema.info, "root_path", root))

            def while_the_lock_is_held():
                setter.start()
                time.sleep(0.05)

            # The setter takes the lock as soon as it is let go, then waits for the
            # interpreter lock, which the fork holds.
            kovra._while_tree_edits_wait(while_the_lock_is_held)
            codes.append(forked(lambda: (setattr(schema.info, "root_path", root),
                                         resolver.context_from_path(SHOT_FILE).context.to_dict())[1] == expected))
            setter.join()
        assert codes == [0] * 5

    def test_a_functor_that_forks_inside_its_own_call(self, slow_resolver):
        functor = Sleeping(0, fork_inside=True)
        result = slow_resolver(functor).context_from_path("/srv/slow/alpha")
        assert result.context.to_dict() == {"show": {"name": "alpha"}}
        assert functor.child == 0


class TestForkWhileAFunctorWaitsForAForkHookMendedFaults:
    """A fork hook registered after kovra's runs before it and may take a lock (the logging
    module's does) that a functor on another thread then waits for: the fork must not wait for
    that functor's call to leave."""

    PROGRAM = textwrap.dedent("""
        import json, os, pathlib, sys, threading, time, warnings
        import kovra
        from kovra import GenericResolver, KovraFunctorInfo, ParseResult, ResolvedValue
        from kovra.core import Registry

        folder = pathlib.Path(sys.argv[1])
        (folder / "slow.kovra").write_text(sys.argv[2])
        os.environ["KOVRA_SCHEMA_PATH"] = str(folder)
        hook_lock = threading.Lock()
        os.register_at_fork(before=hook_lock.acquire, after_in_parent=hook_lock.release,
                            after_in_child=hook_lock.release)

        class TakesTheHookLock:
            def parse(self, inputs, outputs, context):
                time.sleep(0.3)
                with hook_lock:
                    pass
                return ParseResult(success=True,
                                   outputs={o.name: ResolvedValue(str(inputs[0])) for o in outputs})

        Registry.instance("default").register_functor(
            KovraFunctorInfo(uid="tests.fork.slow", name="slow", module="tests.fork"), TakesTheHookLock())
        resolver = GenericResolver()
        caller = threading.Thread(target=lambda: resolver.context_from_path("/srv/slow/alpha"))
        caller.start()
        time.sleep(0.1)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            pid = os.fork()
        if pid == 0:
            answer = resolver.context_from_path("/srv/slow/beta").context.to_dict()
            os._exit(0 if answer == {"show": {"name": "beta"}} else 1)
        _, status = os.waitpid(pid, 0)
        caller.join()
        print("child", os.waitstatus_to_exitcode(status))
    """)

    def test_the_fork_returns_and_the_child_answers(self, tmp_path):
        env = dict(os.environ)
        module_dir = str(pathlib.Path(kovra.__file__).resolve().parent)
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
        done = subprocess.run([sys.executable, "-c", self.PROGRAM, str(tmp_path), json.dumps(SLOW_SCHEMA)],
                              env=env, capture_output=True, text=True, timeout=60)
        assert (done.returncode, done.stdout) == (0, "child 0\n"), done.stderr[-2000:]
