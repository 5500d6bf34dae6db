"""os.fork while other threads resolve: the child's copy of a resolver, or of a schema being
compiled, must not be left locked by a thread the child does not have."""
import json
import os
import threading
import time
import uuid
import warnings

import pytest

from kovra import GenericResolver, KovraFunctorInfo, ParseResult, ResolvedValue
from kovra.core import Registry

pytestmark = pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")

SHOT_FILE = "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr"
CHILD_SECONDS = 10


def forked(child):
    """Forks; the child runs `child()` and exits 0 when it answers True. Gives the child's exit
    code, or None if it had not exited within CHILD_SECONDS (it is then killed)."""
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

    def test_a_fork_waits_for_a_call_in_a_python_functor_on_another_thread(self, slow_resolver):
        functor = Sleeping(0.5)
        resolver = slow_resolver(functor)
        caller = threading.Thread(target=lambda: resolver.context_from_path("/srv/slow/alpha"))
        caller.start()
        time.sleep(0.1)
        forked_at = []
        code = forked(lambda: resolver.context_from_path("/srv/slow/beta").context.to_dict()
                      == {"show": {"name": "beta"}})
        forked_at.append(time.monotonic())
        caller.join()
        assert code == 0
        assert functor.ended is not None and functor.ended <= forked_at[0]

    def test_a_functor_that_forks_inside_its_own_call(self, slow_resolver):
        functor = Sleeping(0, fork_inside=True)
        result = slow_resolver(functor).context_from_path("/srv/slow/alpha")
        assert result.context.to_dict() == {"show": {"name": "alpha"}}
        assert functor.child == 0
