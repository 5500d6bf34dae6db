"""Objects whose __init__ did not run (Cls.__new__(Cls), or a pickle that calls it)
refuse every method and property with a TypeError naming the class, instead of
reading memory that was never made; a member inherited from a bound base names
that base, whose part of the object it reads. A second __init__ on a live object
is refused too. The classes are collected from the module, so a class bound later
is covered without a change here."""
import inspect
import pickle
import types

import pytest

import kovra
from kovra import Box, FunctorContext, KovraConfig, KovraExpression, KovraParseOptions
from kovra.core import ExpressionEvaluator, ExpressionParser, FileSchemaLoader, Registry
from kovra.interfaces import IFunctor


def qualified_name(cls):
    return cls.__module__ + "." + cls.__qualname__


def bound_classes():
    modules = [kovra] + [value for value in vars(kovra).values()
                         if isinstance(value, types.ModuleType) and value.__name__.startswith("kovra.")]
    classes = {}
    for module in modules:
        for value in vars(module).values():
            if isinstance(value, type) and type(value).__name__ == "pybind11_type" \
                    and value.__module__.startswith("kovra"):
                classes[qualified_name(value)] = value
    return classes


CLASSES = bound_classes()

# Initialisers, and what the instance carries without any C++ value.
NOT_READERS = {"__init__", "__setstate__", "__new__", "__dict__", "__module__", "__doc__"}


def members(cls):
    """(name, kind, qualified name of the class that binds it) of every method and
    property that the binding gives instances of cls."""
    found = {}
    for owner in cls.__mro__:
        if type(owner).__name__ != "pybind11_type":
            continue
        for name in vars(owner):
            # _pybind11_conduit_v1_ is the binding library's exchange between
            # modules and takes only its own arguments.
            if name in NOT_READERS or name.startswith("_pybind11") or name in found:
                continue
            static = inspect.getattr_static(cls, name)
            if type(static).__name__ == "pybind11_static_property":
                continue  # read from the class, as __members__ is
            if isinstance(static, property):
                found[name] = ("property", qualified_name(owner))
            elif type(static).__name__ == "instancemethod":
                found[name] = ("method", qualified_name(owner))
    return [(name, kind, owner) for name, (kind, owner) in sorted(found.items())]


CASES = [(qualified, name, kind, owner) for qualified, cls in sorted(CLASSES.items())
         for name, kind, owner in members(cls)]


def refusal(qualified):
    return qualified + " object is not initialised"


def assert_method_refused(obj, qualified, name):
    """Some count of arguments reaches the instance; every call that does is refused."""
    refused = False
    for count in range(6):
        try:
            getattr(obj, name)(*([None] * count))
        except TypeError as error:
            if refusal(qualified) in str(error):
                refused = True
                break
        except Exception:  # noqa: BLE001 - another overload's complaint; try more arguments
            pass
    assert refused, f"{qualified}.{name} never refused the half-made instance"


def assert_refused(obj, qualified, name, kind):
    if kind == "method":
        assert_method_refused(obj, qualified, name)
        return
    with pytest.raises(TypeError, match=refusal(qualified)):
        getattr(obj, name)
    if inspect.getattr_static(type(obj), name).fset is not None:
        with pytest.raises(TypeError, match=refusal(qualified)):
            setattr(obj, name, None)


def test_every_bound_class_is_collected():
    assert len(CLASSES) >= 40
    for name in ("kovra.Box", "kovra.resolvers.GenericResolver", "kovra.functors.GlobFunctor",
                 "kovra.segmenters.URISegmenter", "kovra.interfaces.IFunctor", "kovra.core.Registry",
                 "kovra.ResolverStatus", "kovra.KovraContextResolve", "kovra.KovraSegment"):
        assert name in CLASSES


class TestHalfMadeObjectsMendedFaults:
    @pytest.mark.parametrize("qualified, name, kind, owner", CASES,
                             ids=[f"{q.rsplit('.', 1)[-1]}.{n}" for q, n, _, _ in CASES])
    def test_every_member_of_a_new_instance_is_refused(self, qualified, name, kind, owner):
        cls = CLASSES[qualified]
        assert_refused(cls.__new__(cls), owner, name, kind)

    @pytest.mark.parametrize("qualified", sorted(CLASSES))
    def test_a_pickle_that_skips_init_is_refused(self, qualified):
        cls = CLASSES[qualified]
        module, name = qualified.rsplit(".", 1)
        obj = pickle.loads(b"\x80\x02c" + module.encode() + b"\n" + name.encode() + b"\n)\x81.")
        assert type(obj) is cls
        for member, kind, owner in members(cls):
            assert_refused(obj, owner, member, kind)

    def test_the_call_shortcuts_are_refused(self):
        resolver = kovra.GenericResolver.__new__(kovra.GenericResolver)
        for call in (lambda: resolver.context_from_path("/a"),
                     lambda: resolver.context_from_path(path="/a", endpoint="e"),
                     lambda: resolver.path_from_context({}),
                     lambda: resolver.path_from_context(context={}, include_children=True)):
            with pytest.raises(TypeError, match=refusal("kovra.resolvers.GenericResolver")):
                call()
        for cls in (kovra.KovraContextResolve, kovra.KovraPathResolve):
            result = cls.__new__(cls)
            for attribute in ("context", "resolved_path"):
                with pytest.raises(TypeError, match=refusal("kovra." + cls.__name__)):
                    getattr(result, attribute)

    @pytest.mark.parametrize("call, qualified", [
        (lambda half: Box(half), "kovra.Box"),
        (lambda half: Box(a=half), "kovra.Box"),
        (lambda half: FunctorContext(context=half), "kovra.Box"),
        (lambda half: kovra.GenericResolver().path_from_context(half), "kovra.Box"),
        (lambda half: kovra.GenericResolver().format_template_value(half, "t"), "kovra.Box"),
    ])
    def test_a_half_made_box_given_as_an_argument_is_refused(self, call, qualified):
        with pytest.raises(TypeError, match=refusal(qualified)):
            call(Box.__new__(Box))

    @pytest.mark.parametrize("cls, call", [
        (KovraParseOptions, lambda half: kovra.GenericResolver(options=half)),
        (KovraParseOptions, lambda half: kovra.GenericResolver(half)),
        (Registry, lambda half: ExpressionEvaluator(half)),
        (Registry, lambda half: FileSchemaLoader(half)),
        (KovraConfig, lambda half: ExpressionEvaluator(Registry()).evaluate_graph(
            kovra.KovraExpressionGraph(), FunctorContext(), half)),
        (kovra.ResolverStatus, lambda half: kovra.KovraContextResolve(status=half)),
    ])
    def test_other_half_made_arguments_are_refused(self, cls, call):
        with pytest.raises(TypeError, match=refusal(qualified_name(cls))):
            call(cls.__new__(cls))

    def test_a_subclass_is_refused_by_its_bound_base(self):
        class Functor(IFunctor):
            pass

        class Context(Box):
            pass

        with pytest.raises(TypeError, match=refusal("kovra.interfaces.IFunctor")):
            Functor.__new__(Functor).parse([], [], FunctorContext())
        with pytest.raises(TypeError, match=refusal("kovra.Box")):
            Context.__new__(Context).keys()

    def test_init_after_a_refusal_makes_the_object(self):
        box = Box.__new__(Box)
        with pytest.raises(TypeError):
            box.keys()
        box.__init__(a=1)
        assert box.keys() == ["a"] and box.a == 1


def live_instances():
    """One made instance of every class, with the arguments that made it."""
    registry = Registry("half-made")
    arguments = {
        ExpressionParser: (registry,), ExpressionEvaluator: (registry,), FileSchemaLoader: (registry,),
        kovra.PlaceholderValue: ("p",), kovra.FunctorOutput: ("o",),
    }
    made = []
    for qualified, cls in sorted(CLASSES.items()):
        given = (0,) if hasattr(cls, "__members__") else arguments.get(cls, ())
        made.append(pytest.param(cls, given, id=qualified.rsplit(".", 1)[-1]))
    return made


class TestSecondInitMendedFaults:
    @pytest.mark.parametrize("cls, given", live_instances())
    def test_a_second_init_is_refused(self, cls, given):
        obj = cls(*given)
        with pytest.raises(TypeError, match=qualified_name(cls) + " object is already initialised"):
            obj.__init__(*given)

    def test_each_bound_base_of_a_python_class_is_made_once(self):
        class Both(Box, kovra.PlaceholderValue):
            def __init__(self):
                Box.__init__(self, a=1)
                kovra.PlaceholderValue.__init__(self, "p")

        both = Both()
        assert both.keys() == ["a"] and kovra.PlaceholderValue.__str__(both) == "p"
        for base, given in ((Box, ()), (kovra.PlaceholderValue, ("q",))):
            with pytest.raises(TypeError, match=qualified_name(base) + " object is already initialised"):
                base.__init__(both, *given)

        half = Both.__new__(Both)
        Box.__init__(half)
        assert half.keys() == []
        with pytest.raises(TypeError, match=refusal("kovra.PlaceholderValue")):
            kovra.PlaceholderValue.__str__(half)

    def test_a_second_setstate_is_refused(self):
        status = kovra.ResolverStatus(1)
        with pytest.raises(TypeError, match="kovra.ResolverStatus object is already initialised: "
                                            "__setstate__ runs once"):
            status.__setstate__(16)
        assert status == kovra.ResolverStatus.SUCCESS

    def test_a_refused_init_leaves_box_and_resolver_as_they_were(self, example_schema_env):
        box = Box(a=1)
        for given in ((), ({"b": 2},), (Box(c=3),)):
            with pytest.raises(TypeError, match="already initialised"):
                box.__init__(*given)
        with pytest.raises(TypeError, match="already initialised"):
            box.__init__(d=4)
        assert box.to_dict() == {"a": 1}

        resolver = kovra.GenericResolver(config_id="half-made-second-init", schema="nothing*")
        with pytest.raises(TypeError, match="already initialised"):
            resolver.__init__(config_id="half-made-second-init")
        assert resolver.context_from_path("/mnt/prod/demo").status == kovra.ResolverStatus.ERROR


class TestClassesMadeOnFirstUseMendedFaults:
    """The binding library makes some classes on their first use, out of the
    module's reach: a Box's iterator made with __new__ used to be read unmade
    (next() ended the process). Such a class is made when the module is, and
    guarded as the others are."""

    def test_a_new_iterator_of_a_box_is_refused(self):
        iterator_class = type(iter(Box(a=1)))
        half_made = iterator_class.__new__(iterator_class)
        for read in (next, iter):
            with pytest.raises(TypeError, match=iterator_class.__name__ + " object is not initialised"):
                read(half_made)
        assert list(iter(Box(a=1, b=2))) == ["a", "b"]
