"""A program that returns from its main thread while daemon threads are inside a
resolver call ends normally: CPython ends those threads as the interpreter
finalises, and their unwinding must pass through the module."""
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import kovra

RUNS = 6

# Daemon threads resolve a deep path without end; the main thread returns once
# each has finished one call, so that they are inside the next. The last line
# is not flushed: a program that aborts at exit loses it.
PROGRAM = textwrap.dedent("""
    import json, os, sys, threading
    import kovra
    from kovra import KovraFunctorInfo, ParseResult, ResolvedValue
    from kovra.core import Registry

    variant, folder = sys.argv[1], sys.argv[2]
    DEPTH, THREADS = 40, 6

    class Loud:
        def parse(self, inputs, outputs, context):
            if variant == "busy functor":
                sum(range(200))  # long enough to be inside Python when asked to stop
            return ParseResult(success=True, message="ok",
                               outputs={o.name: ResolvedValue(str(inputs[0]).upper()) for o in outputs})

        def format(self, inputs, context):
            raise NotImplementedError

    if variant != "plain":
        Registry.instance("default").register_functor(
            KovraFunctorInfo(uid="exit.loud", name="exitloud", module="exit"), Loud())
    segment = {"pattern": "[a-z0-9]+", "target": f"l{DEPTH}.name", "endpoint": "leaf"}
    for level in reversed(range(DEPTH)):
        segment = {"pattern": "[a-z0-9]+", "target": f"l{level}.name", "paths": {f"s{level + 1}": segment}}
        if variant != "plain":
            segment["parse"] = [{"expressions": ["$exitloud({value}) -> loud"],
                                 "targets": {f"l{level}.code": "loud"}}]
    with open(os.path.join(folder, "exitdeep.kovra"), "w") as out:
        json.dump({"uid": "exitdeep", "root_path": "/exitdeep", "segmenter": "FilesystemSegmenter",
                   "paths": {"s0": segment}}, out)
    os.environ["KOVRA_SCHEMA_PATH"] = folder
    path = "/exitdeep/" + "/".join(f"c{i}" for i in range(DEPTH + 1))

    first = kovra.GenericResolver().context_from_path(path)
    assert first.status == kovra.ResolverStatus.SUCCESS, first.status
    if variant != "plain":
        assert first.context["l0"]["code"] == "C0"
    started = threading.Semaphore(0)

    def resolve_forever():
        resolver = kovra.GenericResolver()
        resolver.context_from_path(path)
        started.release()
        while True:
            resolver.context_from_path(path)

    for _ in range(THREADS):
        threading.Thread(target=resolve_forever, daemon=True).start()
    for _ in range(THREADS):
        started.acquire()
    print("main thread returns")
""")


class TestExitWithThreadsInsideACall:
    @pytest.mark.parametrize("variant", ["plain", "functor", "busy functor"])
    def test_program_exits_normally(self, tmp_path, variant):
        script = tmp_path / "program.py"
        script.write_text(PROGRAM)
        env = dict(os.environ)
        module_dir = str(pathlib.Path(kovra.__file__).resolve().parent)
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
        for run in range(RUNS):
            done = subprocess.run([sys.executable, str(script), variant, str(tmp_path)], env=env,
                                  capture_output=True, text=True, timeout=120)
            assert (done.returncode, done.stdout) == (0, "main thread returns\n"), \
                f"run {run}: {done.stderr[-2000:]}"


class TestExitWhileCallsLogMendedFaults:
    """Daemon threads inside calls that log (patterns that give up on their text) while the
    program exits: the exit handlers destroy the core's table of loggers, and a call still
    running must not log through a freed one (the address sanitizer, when the module is built
    with it, reports it; the program must end normally either way)."""

    PROGRAM = textwrap.dedent("""
        import json, os, sys, threading, time
        import kovra
        folder = sys.argv[1]
        with open(os.path.join(folder, "giveup.kovra"), "w") as out:
            json.dump({"uid": "giveup", "root_path": "/giveup", "segmenter": "FilesystemSegmenter",
                       "paths": {"a": {"pattern": "(a|aa)+$", "target": "a", "endpoint": "leaf"}}}, out)
        os.environ["KOVRA_SCHEMA_PATH"] = folder
        path = "/giveup/" + "a" * 200 + "b"

        def give_up_forever():
            resolver = kovra.GenericResolver()
            while True:
                resolver.context_from_path(path)

        assert kovra.GenericResolver().context_from_path(path).status == kovra.ResolverStatus.ERROR
        for _ in range(8):
            threading.Thread(target=give_up_forever, daemon=True).start()
        time.sleep(0.8)
        print("exits")
        sys.exit(0)
    """)

    def test_program_exits_normally(self, tmp_path):
        env = dict(os.environ)
        module_dir = str(pathlib.Path(kovra.__file__).resolve().parent)
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
        for run in range(8):
            done = subprocess.run([sys.executable, "-c", self.PROGRAM, str(tmp_path)], env=env,
                                  capture_output=True, text=True, timeout=120)
            assert (done.returncode, done.stdout) == (0, "exits\n"), f"run {run}: {done.stderr[-3000:]}"
            assert "AddressSanitizer" not in done.stderr, f"run {run}: {done.stderr[-3000:]}"



class TestExitWhileThreadsWaitInPythonMendedFaults:
    """Daemon threads inside Python code that lets go of the interpreter lock (a sleep), called
    by the core: a Python functor of a resolver call, or the override of a Python segmenter.
    CPython ends such a thread when it asks for the lock back while the interpreter finalises,
    possibly after finalising deleted the key that PyGILState_Check reads: the unwinding must
    neither give the lock back nor drop a reference (it aborted or crashed the program). Sleeps
    of many lengths on many threads spread the threads' ends over the whole of finalising."""

    PROGRAM = textwrap.dedent("""
        import json, os, random, sys, threading, time
        import kovra
        from kovra import KovraFunctorInfo, ParseResult, ResolvedValue
        folder, variant = sys.argv[1], sys.argv[2]

        class Sleepy:
            def parse(self, inputs, outputs, context):
                time.sleep(random.random() * 0.03)
                return ParseResult(success=True, message="ok",
                                   outputs={o.name: ResolvedValue(inputs[0].upper()) for o in outputs})

            def format(self, inputs, context):
                raise NotImplementedError

        class SleepySegmenter(kovra.interfaces.ISegmenter):
            def splitPath(self, root_path, path):
                time.sleep(random.random() * 0.03)
                return [path]

            def joinSegments(self, root_path, segments):
                return root_path

            def matchesRoot(self, root_path, path):
                return True

        kovra.core.Registry.instance("default").register_functor(
            KovraFunctorInfo(uid="exit.sleepy", name="sleepy", module="exit"), Sleepy())
        with open(os.path.join(folder, "sleepy.kovra"), "w") as out:
            json.dump({"uid": "sleepy", "root_path": "/sleepy", "segmenter": "FilesystemSegmenter",
                       "paths": {"a": {"pattern": "[a-z]+", "target": "a",
                                       "parse": {"expressions": ["$sleepy({value}) -> up"],
                                                 "targets": {"up": "up"}}}}}, out)
        os.environ["KOVRA_SCHEMA_PATH"] = folder
        resolver = kovra.GenericResolver()
        assert resolver.context_from_path("/sleepy/abc").context["up"] == "ABC"
        segmenter = SleepySegmenter()
        assert segmenter.split_path("/r", "/r/x") == ["/r/x"]

        def resolve_forever():
            while True:
                resolver.context_from_path("/sleepy/abc")

        def split_forever():
            while True:
                segmenter.split_path("/r", "/r/x")

        for _ in range(48):
            threading.Thread(target=resolve_forever if variant == "functor" else split_forever,
                             daemon=True).start()
        time.sleep(0.2)
        print("exits")
        sys.exit(0)
    """)

    @pytest.mark.parametrize("variant, runs", [("functor", 6), ("segmenter", 2)])
    def test_program_exits_normally(self, tmp_path, variant, runs):
        if variant == "segmenter" and "libubsan" in os.environ.get("LD_PRELOAD", ""):
            # The binding library's dispatcher, which a segmenter's method goes through, catches
            # the unwinding of an ending thread by a reference that the sanitizer reports.
            pytest.skip("UBSan reports the binding library's catch of an ending thread")
        env = dict(os.environ)
        module_dir = str(pathlib.Path(kovra.__file__).resolve().parent)
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
        for run in range(runs):
            done = subprocess.run([sys.executable, "-c", self.PROGRAM, str(tmp_path), variant], env=env,
                                  capture_output=True, text=True, timeout=120)
            assert (done.returncode, done.stdout) == (0, "exits\n"), f"run {run}: {done.stderr[-3000:]}"
