"""Every class of the module meets pickle and copy at every protocol as at
protocol 2: an enumeration value loads back as the same member, a Box as an
equal Box, and every other object is refused with a TypeError. The walk runs
in a fresh interpreter, so that a call that ends the process fails the test
instead of ending the test run."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

WALK = textwrap.dedent("""
    import copy, copyreg, json, pickle, sys, types
    import kovra
    from kovra.core import Registry

    def bound_classes():
        modules = [kovra] + [v for v in vars(kovra).values()
                             if isinstance(v, types.ModuleType) and v.__name__.startswith("kovra.")]
        found = {}
        for module in modules:
            for value in vars(module).values():
                if isinstance(value, type) and type(value).__name__ == "pybind11_type" \\
                        and value.__module__.startswith("kovra"):
                    found[value.__module__ + "." + value.__qualname__] = value
        return found

    registry = Registry("pickle-walk")
    arguments = {"kovra.core.ExpressionParser": (registry,), "kovra.core.ExpressionEvaluator": (registry,),
                 "kovra.core.FileSchemaLoader": (registry,), "kovra.PlaceholderValue": ("p",),
                 "kovra.FunctorOutput": ("o",)}

    class PythonFunctor(kovra.interfaces.IFunctor):
        pass

    objects = []  # (label, object, kind)
    for qualified, cls in sorted(bound_classes().items()):
        if hasattr(cls, "__members__"):
            for name, member in cls.__members__.items():
                objects.append((qualified + "." + name, member, "enum"))
            objects.append((qualified + ".__new__", cls.__new__(cls), "half-made"))
            continue
        objects.append((qualified, cls(*arguments.get(qualified, ())), "box" if cls is kovra.Box else "other"))
        objects.append((qualified + ".__new__", cls.__new__(cls), "half-made"))
    objects.append(("kovra.SUCCESS|AMBIGUOUS", kovra.ResolverStatus.SUCCESS | kovra.ResolverStatus.AMBIGUOUS,
                    "enum"))
    objects.append(("Python subclass of IFunctor", PythonFunctor(), "other"))
    objects.append(("kovra.Box with entries", kovra.Box(a={"b": [1, "\\udcff"]}), "box"))
    # A class the binding library makes on its first use.
    iterator = iter(kovra.Box(a=1))
    objects.append(("iterator of a Box", iterator, "other"))
    objects.append(("iterator of a Box.__new__", type(iterator).__new__(type(iterator)), "half-made"))

    def outcome(make, obj):
        try:
            made = make(obj)
        except Exception as error:
            return [type(error).__name__, str(error)]
        if isinstance(made, tuple):  # a reduction
            return ["reduced"]
        same = type(made) is type(obj) and made == obj
        if hasattr(type(obj), "__members__"):
            same = same and made.name == obj.name and int(made.value) == int(obj.value)
        return ["same" if same else "other", type(made).__qualname__]

    operations = {f"dumps({p})": (lambda p: lambda o: pickle.loads(pickle.dumps(o, p)))(p) for p in range(6)}
    operations.update({f"__reduce_ex__({p})": (lambda p: lambda o: o.__reduce_ex__(p))(p) for p in range(-1, 6)})
    operations["copy"] = copy.copy
    operations["deepcopy"] = copy.deepcopy
    # The reductions below protocol 2 that no protocol asks for: copyreg's,
    # which object.__reduce__ runs.
    old_ways = {"__reduce__()": lambda o: o.__reduce__(),
                "copyreg._reduce_ex(0)": lambda o: copyreg._reduce_ex(o, 0),
                "copyreg._reduce_ex(1)": lambda o: copyreg._reduce_ex(o, 1)}
    for label, obj, kind in objects:
        results = {name: outcome(make, obj) for name, make in operations.items()}
        old = {name: outcome(make, obj) for name, make in old_ways.items()}
        print(json.dumps({"label": label, "kind": kind, "results": results, "old": old}), flush=True)
""")


@pytest.fixture(scope="module")
def walked():
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", WALK], capture_output=True, text=True, timeout=300,
                          env=environment)
    assert done.returncode == 0, f"the walk ended with {done.returncode}: {done.stderr[-3000:]}"
    return [json.loads(line) for line in done.stdout.splitlines()]


def by_kind(walked, kind):
    return [entry for entry in walked if entry["kind"] == kind]


class TestPickleProtocolsMendedFaults:
    def test_the_walk_covers_every_class_and_member(self, walked):
        labels = {entry["label"] for entry in walked}
        for label in ("kovra.PlaceholderValue", "kovra.ResolverStatus.SUCCESS", "kovra.Target",
                      "kovra.KovraSegment", "kovra.KovraParseOptions", "kovra.resolvers.GenericResolver",
                      "kovra.core.Registry", "kovra.interfaces.IFunctor", "kovra.Verbosity.TRACE",
                      "kovra.Language.Other", "kovra.SegmentFlags.FALLBACK"):
            assert label in labels
        assert len(by_kind(walked, "other")) >= 30 and len(by_kind(walked, "enum")) >= 30

    def test_enumeration_values_load_back_as_the_same_member(self, walked):
        for entry in by_kind(walked, "enum"):
            for operation, result in entry["results"].items():
                expected = "reduced" if operation.startswith("__reduce_ex__") else "same"
                assert result[0] == expected, (entry["label"], operation, result)

    def test_a_box_loads_back_equal(self, walked):
        for entry in by_kind(walked, "box"):
            for operation, result in entry["results"].items():
                expected = ["reduced"] if operation.startswith("__reduce_ex__") else ["same", "Box"]
                assert result == expected, (entry["label"], operation)

    def test_every_other_object_is_refused_at_every_protocol_as_at_protocol_2(self, walked):
        for entry in by_kind(walked, "other"):
            results = entry["results"]
            refusal = results["dumps(2)"]
            assert refusal[0] == "TypeError" and refusal[1].startswith("cannot pickle"), entry["label"]
            for operation, result in results.items():
                assert result == refusal, (entry["label"], operation)

    def test_a_half_made_object_is_refused_at_every_protocol_as_at_protocol_2(self, walked):
        for entry in by_kind(walked, "half-made"):
            results = entry["results"]
            refusal = results["dumps(2)"]
            assert refusal[0] == "TypeError", entry["label"]
            for operation in [f"dumps({p})" for p in range(6)] + [f"__reduce_ex__({p})" for p in range(-1, 6)]:
                assert results[operation] == refusal, (entry["label"], operation)


class TestOldReductionsMendedFaults:
    """`obj.__reduce__()` and copyreg's reduction below protocol 2 called the
    binding library's common base on the object, which ended the process
    (exit 134) for every class, a Box and enumeration values included; so did
    pickle at protocols 0 and 1 for the iterator of a Box, a class made on its
    first use. Each is now a reduction or a TypeError."""

    def test_no_object_ends_the_process(self, walked):
        assert len(walked) >= 60
        for entry in walked:
            for operation, result in entry["old"].items():
                assert result[0] in ("reduced", "TypeError"), (entry["label"], operation, result)

    def test_what_protocol_2_refuses_these_refuse_too(self, walked):
        for entry in walked:
            if entry["results"]["dumps(2)"][0] != "TypeError":
                continue
            for operation, result in entry["old"].items():
                assert result[0] == "TypeError", (entry["label"], operation, result)
