"""Functors written in Python, called by the evaluator and by resolvers."""
import gc
import json
import signal
import subprocess
import sys
import textwrap
import threading
import uuid

import pytest

import kovra
from kovra import (FormatResult, FunctorContext, KovraConfig, KovraFunctorInfo, ParseResult,
                   ResolvedValue)
from kovra.core import ExpressionEvaluator, ExpressionParser, Registry


def info(name, uid=None):
    return KovraFunctorInfo(uid=uid or f"tests.{name}", name=name, module="tests")


def parsed(outputs, message="ok"):
    return ParseResult(success=True, message=message,
                       outputs={k: ResolvedValue(v) for k, v in outputs.items()})


class Shout:
    """Upper-cases its first input into every output; remembers what it saw."""

    def __init__(self):
        self.seen = []

    def parse(self, inputs, outputs, context):
        self.seen.append((inputs, outputs, context))
        context.parent = "changed by the functor"
        return parsed({o.name: str(inputs[0]).upper() for o in outputs}, "shouted")

    def format(self, inputs, context):
        self.seen.append((inputs, context))
        return FormatResult(success=True, message="shouted", output=str(inputs[0]).upper())


def behaving(parse=None, format=None):
    """An object whose parse and format are the given callables."""
    members = {}
    if parse:
        members["parse"] = lambda self, *args: parse(*args)
    if format:
        members["format"] = lambda self, *args: format(*args)
    return type("Behaving", (), members)()


def raise_(error):
    raise error


@pytest.fixture
def registry():
    return Registry(f"py-functors-{uuid.uuid4().hex}")


def expression(registry, text):
    return ExpressionParser(registry).parse_expressions([text]).expressions[-1]


def evaluate_parse(registry, text, inputs, context=None):
    evaluator = ExpressionEvaluator(registry)
    return evaluator.evaluate_parse_expression(expression(registry, text), inputs,
                                               context or FunctorContext(), KovraConfig())


class TestThroughTheEvaluator:
    def test_parse_result_is_the_one_python_returned(self, registry):
        shout = Shout()
        registry.register_functor(info("shout"), shout)
        result = evaluate_parse(registry, "$shout({value}) -> loud, also", ["abc", 3, 1.5, None])
        assert (result.success, result.message) == (True, "shouted")
        assert {k: v.value for k, v in result.outputs.items()} == {"loud": "ABC", "also": "ABC"}
        (inputs, outputs, _), = shout.seen
        assert inputs == ["abc", 3, 1.5, False]
        assert [type(v) for v in inputs] == [str, int, float, bool]
        assert [o.name for o in outputs] == ["loud", "also"]

    def test_literal_inputs_keep_their_types_and_order(self, registry):
        shout = Shout()
        registry.register_functor(info("shout"), shout)
        graph = ExpressionParser(registry).parse_expressions(["$shout(abc, {3}, {1.5}, {true}) -> loud"])
        result = ExpressionEvaluator(registry).evaluate_graph(graph, FunctorContext(), KovraConfig())
        assert result.success and result.outputs["loud"].value == "ABC"
        inputs = shout.seen[0][0]
        assert inputs == ["abc", 3, 1.5, True] and [type(v) for v in inputs] == [str, int, float, bool]

    def test_context_handed_over_is_a_copy(self, registry):
        shout = Shout()
        registry.register_functor(info("shout"), shout)
        context = FunctorContext({"k": "v"}, "/parent", "seg", None)
        for _ in range(2):
            evaluate_parse(registry, "$shout(x) -> y", ["x"], context)
        assert [seen[2].parent for seen in shout.seen] == ["changed by the functor"] * 2
        assert context.parent == "/parent"

    def test_graph_and_format_evaluation(self, registry):
        registry.register_functor(info("shout"), Shout())
        evaluator = ExpressionEvaluator(registry)
        graph = ExpressionParser(registry).parse_expressions(["$shout({name}) -> loud"])
        result = evaluator.evaluate_graph(graph, FunctorContext({"name": "ab"}, "", "", None), KovraConfig())
        assert result.success and result.outputs["loud"].value == "AB"
        formatted = evaluator.evaluate_format_expression(
            expression(registry, "$shout({name})"), FunctorContext({"name": "cd"}, "", "", None),
            KovraConfig())
        assert (formatted.success, formatted.output) == (True, "CD")

    def test_found_by_alias_and_qualified_name(self, registry):
        functor_info = info("shout")
        functor_info.aliases = ["loud"]
        registry.register_functor(functor_info, Shout())
        for name in ["loud", "tests.shout", "tests.loud"]:
            assert evaluate_parse(registry, f"${name}(q) -> o", ["q"]).outputs["o"].value == "Q"

    def test_get_functor_hands_out_the_adapter(self, registry):
        shout = Shout()
        registry.register_functor(info("shout"), shout)
        functor = registry.get_functor("tests.shout")
        assert type(functor) is kovra.interfaces.IFunctor and functor is not shout
        assert functor.format(["x"], FunctorContext()).output == "X"
        assert registry.get_functor("tests.shout") is functor


class TestFailuresBecomeFailedResults:
    @pytest.mark.parametrize("functor, fragments", [
        (behaving(parse=lambda *a: raise_(ValueError("short message"))), ["ValueError: short message"]),
        (None, ["AttributeError", "'NoneType' object has no attribute 'parse'"]),
        (behaving(format=lambda *a: None), ["AttributeError", "parse"]),
        (behaving(parse=lambda *a: "text"), ["Unable to cast"]),
        (behaving(parse=lambda *a: FormatResult()), ["Unable to cast"]),
        (type("Bare", (kovra.interfaces.IFunctor,), {})(), ['"IFunctor::parse"']),
    ])
    def test_parse(self, registry, functor, fragments):
        registry.register_functor(info("bad"), functor)
        result = evaluate_parse(registry, "$bad(x) -> y", ["x"])
        assert not result.success and result.outputs == {}
        assert result.message.startswith("Error executing read functor bad: ")
        for fragment in fragments:
            assert fragment in result.message

    def test_parse_returning_none_leaves_an_empty_error_text(self, registry):
        registry.register_functor(info("none"), behaving(parse=lambda *a: None))
        assert evaluate_parse(registry, "$none(x) -> y", ["x"]).message == \
            "Error executing read functor none: "

    @pytest.mark.parametrize("functor, fragment", [
        (behaving(format=lambda *a: "plain text"), "Unable to cast"),
        (behaving(format=lambda *a: raise_(KeyError("k"))), "KeyError"),
    ])
    def test_format(self, registry, functor, fragment):
        registry.register_functor(info("bad"), functor)
        evaluator = ExpressionEvaluator(registry)
        result = evaluator.evaluate_format_expression(expression(registry, "$bad(x)"), ["x"],
                                                      FunctorContext(), KovraConfig())
        assert not result.success
        assert result.message.startswith("Error executing write functor bad: ")
        assert fragment in result.message

    def test_template_format_error(self, registry):
        registry.register_functor(info("bad"), behaving(format=lambda *a: raise_(KeyError("k"))))
        evaluator = ExpressionEvaluator(registry)
        result = evaluator.evaluate_format_expression(expression(registry, "pre_$bad(x)_post"), ["x"],
                                                      FunctorContext(), KovraConfig())
        assert not result.success and result.message.startswith("Template error: KeyError")

    def test_no_python_error_stays_pending(self, registry):
        registry.register_functor(info("bad"), behaving(parse=lambda *a: raise_(ValueError("x"))))
        evaluate_parse(registry, "$bad(x) -> y", ["x"])
        assert sys.exc_info() == (None, None, None)



class Unprintable(ValueError):
    def __str__(self):
        raise RuntimeError("no text")


class TestErrorsWithoutATextMendedFaults:
    """A functor's error whose str() fails, as every str() does at the interpreter's recursion
    limit: the rule fails with the error's type and first argument; the process goes on."""

    def test_error_whose_str_fails(self, registry):
        registry.register_functor(info("bad"), behaving(parse=lambda *a: raise_(Unprintable("its text"))))
        result = evaluate_parse(registry, "$bad(x) -> y", ["x"])
        assert not result.success
        assert result.message == "Error executing read functor bad: Unprintable: its text"
        assert sys.exc_info() == (None, None, None)

    PROGRAM = textwrap.dedent("""
        import json, os, sys, tempfile
        import kovra
        from kovra import KovraFunctorInfo, ParseResult, ResolvedValue
        folder = tempfile.mkdtemp()
        with open(os.path.join(folder, "s.kovra"), "w") as out:
            json.dump({"uid": "s", "root_path": "/s", "segmenter": "FilesystemSegmenter",
                       "paths": {"a": {"pattern": "[a-z]+", "target": "a", "endpoint": "leaf",
                                       "parse": [{"expressions": ["$again({value}) -> out"],
                                                  "targets": {"code": "out"}}]}}}, out)
        os.environ["KOVRA_SCHEMA_PATH"] = folder
        resolver = kovra.GenericResolver()

        class Again:
            # Reads again until the interpreter's recursion limit stops it, somewhere in here.
            def parse(self, inputs, outputs, context):
                def deeper():
                    return resolver.context_from_path("/s/abc")
                deeper()
                return ParseResult(success=True, message="", outputs={o.name: ResolvedValue("x") for o in outputs})

            def format(self, inputs, context):
                raise NotImplementedError

        kovra.core.Registry.instance("default").register_functor(
            KovraFunctorInfo(uid="test.again", name="again", module="test"), Again())
        statuses = set()
        for limit in range(60, 400, 7):
            sys.setrecursionlimit(limit)
            statuses.add(str(resolver.context_from_path("/s/abc").status))
        sys.setrecursionlimit(1000)
        print(sorted(statuses))
    """)

    def test_functor_stopped_by_the_recursion_limit(self):
        done = subprocess.run([sys.executable, "-c", self.PROGRAM], capture_output=True, text=True,
                              timeout=300)
        assert done.returncode == 0, done.stderr[-3000:]
        assert done.stdout.split() == ["['ResolverStatus.SUCCESS']"]

class TestLifetime:
    def test_each_registration_holds_one_reference(self, registry):
        shout = Shout()
        before = sys.getrefcount(shout)
        registry.register_functor(info("one"), shout)
        registry.register_functor(info("two"), shout)
        assert sys.getrefcount(shout) == before + 2

    def test_clear_releases_the_object(self, registry):
        deleted = []

        class Tracked(Shout):
            def __del__(self):
                deleted.append(threading.current_thread() is threading.main_thread())

        registry.register_functor(info("tracked"), Tracked())
        registry.get_functor("tests.tracked")  # cached as well
        gc.collect()
        assert deleted == []
        registry.clear()
        assert deleted == [True]

    def test_dropping_the_registry_releases_the_object(self):
        deleted = []

        class Tracked(Shout):
            def __del__(self):
                deleted.append(True)

        registry = Registry("dropped")
        registry.register_functor(info("tracked"), Tracked())
        del registry
        gc.collect()
        assert deleted == [True]

    def test_reregistration_serves_the_cached_instance_until_the_cache_is_cleared(self, registry):
        registry.register_functor(info("f"), behaving(parse=lambda i, o, c: parsed({"y": "first"})))
        assert evaluate_parse(registry, "$f(x) -> y", ["x"]).outputs["y"].value == "first"
        registry.register_functor(info("f"), behaving(parse=lambda i, o, c: parsed({"y": "second"})))
        assert evaluate_parse(registry, "$f(x) -> y", ["x"]).outputs["y"].value == "first"
        registry.clear_cache()
        assert evaluate_parse(registry, "$f(x) -> y", ["x"]).outputs["y"].value == "second"


# --- Through a resolver ------------------------------------------------------------------------

def write_schema(directory, uid, root, paths):
    (directory / f"{uid}.kovra").write_text(json.dumps(
        {"uid": uid, "root_path": root, "segmenter": "FilesystemSegmenter", "paths": paths}))


def item_segment(rules):
    return {"item": {"pattern": "[a-z]+", "endpoint": "item", "target": "item.name", "parse": rules}}


def rule(expression_text, **targets):
    return {"expressions": [expression_text], "targets": targets}


def run_on_worker(call):
    box = {}
    worker = threading.Thread(target=lambda: box.update(result=call()))
    worker.start()
    worker.join(timeout=60)
    assert not worker.is_alive()
    return box["result"]


@pytest.fixture
def schema_dir(tmp_path, monkeypatch):
    monkeypatch.setenv("KOVRA_SCHEMA_PATH", str(tmp_path))
    return tmp_path


@pytest.fixture
def names():
    """Names unique to one test: the default registry outlives every test."""
    tag = uuid.uuid4().hex[:12]
    return lambda name: f"{name}_{tag}"


class TestThroughAResolver:
    def test_default_resolver_calls_a_functor_of_the_default_registry_on_a_worker(self, schema_dir, names):
        functor = names("pyshout")
        Registry.instance("default").register_functor(info(functor, f"tests.{functor}"), Shout())
        uid = names("e2e")
        write_schema(schema_dir, uid, f"/{uid}", item_segment([rule(f"${functor}({{value}}) -> loud",
                                                                    **{"item.code": "loud"})]))
        resolver = kovra.GenericResolver()
        result = run_on_worker(lambda: resolver.context_from_path(f"/{uid}/abc"))
        assert result.status == kovra.ResolverStatus.SUCCESS
        assert result.schema_uid == uid
        assert result.context.to_dict() == {"item": {"name": "abc", "code": "ABC"}}

    def test_format_rule_calls_the_functor_on_a_worker(self, schema_dir, names):
        functor = names("pyshoutfmt")
        shout = Shout()
        Registry.instance("default").register_functor(info(functor, f"tests.{functor}"), shout)
        uid = names("e2e_fmt")
        write_schema(schema_dir, uid, f"/{uid}", {
            "item": {"pattern": "[A-Za-z]+", "endpoint": "item", "target": "item.name",
                     "format": f"${functor}({{item.name}})"}})
        resolver = kovra.GenericResolver()
        result = run_on_worker(lambda: resolver.path_from_context({"item": {"name": "abc"}}))
        assert result.status == kovra.ResolverStatus.SUCCESS
        assert result.resolved_path.replace("\\", "/") == f"/{uid}/ABC"
        assert shout.seen[0][0] == ["abc"]

    def test_a_functor_of_the_kovra_registry_is_not_seen(self, schema_dir, names):
        functor = names("pyhidden")
        Registry.instance().register_functor(info(functor, f"tests.{functor}"), Shout())
        uid = names("hidden")
        write_schema(schema_dir, uid, f"/{uid}", item_segment([rule(f"${functor}({{value}}) -> loud",
                                                                    **{"item.code": "loud"})]))
        result = kovra.GenericResolver().context_from_path(f"/{uid}/abc")
        assert "code" not in result.context.to_dict().get("item", {})

    @pytest.mark.parametrize("behaviour", [
        lambda *a: raise_(ValueError("boom")),
        lambda *a: "not a result",
        lambda *a: None,
    ])
    def test_failing_functor_fails_only_its_rule(self, schema_dir, names, behaviour):
        functor = names("pybad")
        Registry.instance("default").register_functor(info(functor, f"tests.{functor}"),
                                                      behaving(parse=behaviour))
        uid = names("failing")
        write_schema(schema_dir, uid, f"/{uid}", item_segment([
            rule(f"${functor}({{value}}) -> loud", **{"item.code": "loud"}),
            rule("$uppercase({value}) -> loud", **{"item.upper": "loud"}),
        ]))
        result = run_on_worker(lambda: kovra.GenericResolver().context_from_path(f"/{uid}/abc"))
        assert result.status == kovra.ResolverStatus.SUCCESS
        assert result.context.to_dict() == {"item": {"name": "abc", "upper": "ABC"}}


@pytest.fixture
def verbosity_info():
    kovra.set_verbosity(kovra.Verbosity.Info)
    yield
    kovra.set_verbosity(kovra.Verbosity.Quiet)


class TestFunctorErrorIsLoggedByTheResolver:
    """A raising functor fails its rule; the resolver logs why at warn."""

    def test_parse_rule(self, schema_dir, names, verbosity_info, capfd):
        functor = names("pyraise")
        Registry.instance("default").register_functor(
            info(functor, f"tests.{functor}"), behaving(parse=lambda *a: raise_(ValueError("visible boom"))))
        uid = names("logged")
        write_schema(schema_dir, uid, f"/{uid}", item_segment([rule(f"${functor}({{value}}) -> x",
                                                                    **{"item.x": "x"})]))
        capfd.readouterr()
        kovra.GenericResolver().context_from_path(f"/{uid}/abc")
        lines = [line for line in capfd.readouterr().out.splitlines() if "visible boom" in line]
        assert len(lines) == 1
        assert f"Error executing read functor {functor}: ValueError: visible boom" in lines[0]
        # Warnings follow the verbosity like every line of the core.
        kovra.set_verbosity(kovra.Verbosity.Quiet)
        kovra.GenericResolver().context_from_path(f"/{uid}/abc")
        assert "visible boom" not in capfd.readouterr().out

    def test_format_rule(self, schema_dir, names, verbosity_info, capfd):
        functor = names("pyraisefmt")
        Registry.instance("default").register_functor(
            info(functor, f"tests.{functor}"), behaving(format=lambda *a: raise_(ValueError("format boom"))))
        uid = names("logged_fmt")
        write_schema(schema_dir, uid, f"/{uid}", {
            "item": {"pattern": "[a-z]+", "endpoint": "item", "target": "item.name",
                     "format": [{"expression": f"${functor}({{item.name}})"},
                                {"expression": "{item.name}"}]}})
        capfd.readouterr()
        result = kovra.GenericResolver().path_from_context({"item": {"name": "abc"}})
        assert result.resolved_path is not None and result.resolved_path.endswith("abc")
        lines = [line for line in capfd.readouterr().out.splitlines() if "format boom" in line]
        assert len(lines) == 1 and f"Error executing write functor {functor}" in lines[0]

    def test_ordinary_rule_failure_is_not_a_warning(self, schema_dir, names, verbosity_info, capfd):
        functor = names("pyrefuse")
        Registry.instance("default").register_functor(
            info(functor, f"tests.{functor}"),
            behaving(parse=lambda *a: ParseResult(success=False, message="refused quietly")))
        uid = names("quiet")
        write_schema(schema_dir, uid, f"/{uid}", item_segment([rule(f"${functor}({{value}}) -> x",
                                                                    **{"item.x": "x"})]))
        capfd.readouterr()
        kovra.GenericResolver().context_from_path(f"/{uid}/abc")
        assert "refused quietly" not in capfd.readouterr().out


class TestFunctorResolvingFromInsideItsParse:
    """A Python functor that resolves another path while it runs: no deadlock, no mixed state."""

    THREADS = 6
    ROUNDS = 20

    def test_several_threads_at_once(self, schema_dir, names):
        functor = names("pynested")
        outer_uid, inner_uid = names("outer"), names("inner")
        local = threading.local()

        def nested_parse(inputs, outputs, context):
            inner = local.inner.context_from_path(f"/{inner_uid}/{inputs[0]}")
            return parsed({o.name: inner.context["item"]["upper"] for o in outputs})

        Registry.instance("default").register_functor(info(functor, f"tests.{functor}"),
                                                      behaving(parse=nested_parse))
        write_schema(schema_dir, outer_uid, f"/{outer_uid}", item_segment(
            [rule(f"${functor}({{value}}) -> via", **{"item.via": "via"})]))
        write_schema(schema_dir, inner_uid, f"/{inner_uid}", item_segment(
            [rule("$uppercase({value}) -> up", **{"item.upper": "up"})]))

        # One pair of resolvers per thread, each used once before the threads start.
        pairs = [(kovra.GenericResolver(schema=outer_uid), kovra.GenericResolver(schema=inner_uid))
                 for _ in range(self.THREADS)]
        for outer, inner in pairs:
            local.inner = inner
            assert outer.context_from_path(f"/{outer_uid}/warm").context["item"]["via"] == "WARM"

        failures = []
        start = threading.Barrier(self.THREADS)

        def work(index):
            local.inner = pairs[index][1]
            start.wait()
            for round_ in range(self.ROUNDS):
                word = "".join(chr(ord("a") + (index + round_ + k) % 26) for k in range(5))
                result = pairs[index][0].context_from_path(f"/{outer_uid}/{word}")
                got = result.context.to_dict().get("item", {})
                if got != {"name": word, "via": word.upper()}:
                    failures.append((index, word, got))

        workers = [threading.Thread(target=work, args=(i,)) for i in range(self.THREADS)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join(timeout=120)
        assert not any(worker.is_alive() for worker in workers), "deadlock"
        assert failures == []

    def test_registry_calls_from_inside_an_evaluation(self, registry):
        def looking_up(inputs, outputs, context):
            found = registry.get_functor_info("uppercase")
            registry.register_functor(info("late"))
            return parsed({o.name: found.uid for o in outputs})

        registry.register_functor(info("look"), behaving(parse=looking_up))

        def evaluate():
            return evaluate_parse(registry, "$look(x) -> uid", ["x"])

        result = run_on_worker(evaluate)
        assert result.outputs["uid"].value == "kovra.impl.functors.case_conversion.ConvertUpperCaseFunctor"
        assert registry.get_functor_info("late") is not None


# --- Interrupts --------------------------------------------------------------------------------

class OwnInterrupt(BaseException):
    """A BaseException of the program's own, outside Exception."""


class Text(str):
    """A str subclass, which the resolver's shortcut leaves to the general dispatcher."""


def raised_on_worker(call):
    box = {}

    def run():
        try:
            call()
        except BaseException as error:  # handed to the main thread
            box["error"] = error

    worker = threading.Thread(target=run)
    worker.start()
    worker.join(timeout=60)
    assert not worker.is_alive()
    return box.get("error")


@pytest.fixture(params=[KeyboardInterrupt(), SystemExit(3), GeneratorExit(), OwnInterrupt("own")],
                ids=lambda error: type(error).__name__)
def interrupt(request):
    return request.param


class TestInterruptsReachTheCaller:
    """A BaseException that is not an Exception, raised by a functor, ends the call that ran it
    and is raised in its caller, the very object (an Exception fails only its rule, above)."""

    def test_evaluator_and_adapter(self, registry, interrupt):
        registry.register_functor(info("stop"), behaving(parse=lambda *a: raise_(interrupt),
                                                         format=lambda *a: raise_(interrupt)))
        evaluator = ExpressionEvaluator(registry)
        calls = {
            "parse": lambda: evaluate_parse(registry, "$stop(x) -> y", ["x"]),
            "format": lambda: evaluator.evaluate_format_expression(
                expression(registry, "$stop(x)"), ["x"], FunctorContext(), KovraConfig()),
            "template": lambda: evaluator.evaluate_format_expression(
                expression(registry, "pre_$stop(x)_post"), ["x"], FunctorContext(), KovraConfig()),
            "graph": lambda: evaluator.evaluate_graph(
                ExpressionParser(registry).parse_expressions(["$stop(x) -> y"]), FunctorContext(),
                KovraConfig()),
            "adapter": lambda: registry.get_functor("tests.stop").parse(["x"], [], FunctorContext()),
        }
        for name, call in calls.items():
            with pytest.raises(BaseException) as raised:
                call()
            assert raised.value is interrupt, name
        assert sys.exc_info() == (None, None, None)

    def test_resolver_calls_end_and_the_resolver_still_serves(self, schema_dir, names, interrupt):
        functor = names("pystop")

        class Stopping(Shout):
            armed = True

            def parse(self, *args):
                if self.armed:
                    raise interrupt
                return super().parse(*args)

            def format(self, *args):
                if self.armed:
                    raise interrupt
                return super().format(*args)

        stopping = Stopping()
        Registry.instance("default").register_functor(info(functor, f"tests.{functor}"), stopping)
        uid = names("stopping")
        segment = item_segment([rule(f"${functor}({{value}}) -> loud", **{"item.code": "loud"})])
        segment["item"].update(pattern="[A-Za-z]+", format=f"${functor}({{item.name}})")
        write_schema(schema_dir, uid, f"/{uid}", segment)
        resolver = kovra.GenericResolver()
        read = lambda: resolver.context_from_path(f"/{uid}/abc")
        write = lambda: resolver.path_from_context({"item": {"name": "abc"}})
        calls = {
            "read": read,
            "write": write,
            "read by keyword": lambda: resolver.context_from_path(path=f"/{uid}/abc", endpoint="item"),
            "read of a str subclass": lambda: resolver.context_from_path(Text(f"/{uid}/abc")),
            "write with a Box": lambda: resolver.path_from_context(kovra.Box({"item": {"name": "abc"}})),
        }
        for name, call in calls.items():
            with pytest.raises(BaseException) as raised:
                call()
            assert raised.value is interrupt, name
        assert raised_on_worker(read) is interrupt
        assert raised_on_worker(write) is interrupt

        stopping.armed = False
        result = read()
        assert result.status == kovra.ResolverStatus.SUCCESS
        assert result.context.to_dict() == {"item": {"name": "abc", "code": "ABC"}}
        assert write().resolved_path.replace("\\", "/") == f"/{uid}/ABC"


    def test_ctrl_c_while_a_functor_runs(self, schema_dir, names):
        functor = names("pysigint")

        def interrupted(inputs, outputs, context):
            signal.raise_signal(signal.SIGINT)  # the handler raises on the way back into Python
            return parsed({o.name: "never" for o in outputs})

        Registry.instance("default").register_functor(info(functor, f"tests.{functor}"),
                                                      behaving(parse=interrupted))
        uid = names("sigint")
        write_schema(schema_dir, uid, f"/{uid}", item_segment([rule(f"${functor}({{value}}) -> loud",
                                                                    **{"item.code": "loud"})]))
        # A shell that starts the tests as a background job leaves SIGINT ignored, and Python
        # then installs no handler: the test puts Python's own in place for its length.
        previous = signal.signal(signal.SIGINT, signal.default_int_handler)
        try:
            with pytest.raises(KeyboardInterrupt):
                kovra.GenericResolver().context_from_path(f"/{uid}/abc")
        finally:
            signal.signal(signal.SIGINT, previous)
