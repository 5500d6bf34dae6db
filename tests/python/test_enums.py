"""The enumerations, their bit operators and the FunctorParams constants."""
import pickle

import pytest

import kovra
from kovra import ExpressionMode, Language, ResolverStatus, SegmentFlags, Verbosity


@pytest.mark.parametrize("cls, doc, members", [
    (Verbosity, "Logging verbosity levels used by Kovra.",
     {"Quiet": 0, "Info": 1, "Flow": 2, "Detail": 3, "Trace": 4,
      "QUIET": 0, "INFO": 1, "FLOW": 2, "DETAIL": 3, "TRACE": 4}),
    (SegmentFlags, "Bitflags that describe lifecycle and traversal behavior for schema segments.",
     {"NONE": 0, "DEPRECATED": 1, "READONLY": 2, "PROMOTE": 4, "OMIT": 8, "INTERMEDIATE": 16,
      "HAS_PARTITIONS": 32, "FALLBACK": 64}),
    (ResolverStatus, "Status flags describing the outcome of a resolver operation.",
     {"NONE": 0, "SUCCESS": 1, "MISSING_TARGETS": 2, "PARTIAL": 4, "AMBIGUOUS": 8, "ERROR": 16}),
    (ExpressionMode, "Direction of expression evaluation.",
     {"Parse": 0, "Format": 1, "PARSE": 0, "FORMAT": 1}),
    (Language, "Implementation language for externally registered resources.",
     {"Python": 0, "JavaScript": 1, "Other": 2, "PYTHON": 0, "JAVASCRIPT": 1, "OTHER": 2}),
])
def test_members_docstrings_and_exports(cls, doc, members):
    assert cls.__doc__.startswith(doc)
    assert {name: int(m) for name, m in cls.__members__.items()} == members
    assert list(cls.__members__) == list(members)
    for name, value in members.items():
        assert getattr(cls, name) == cls(value)
        if name != "NONE":
            assert getattr(kovra, name) is getattr(cls, name)


def test_aliases_report_the_first_name():
    assert Verbosity.TRACE == Verbosity.Trace
    assert Verbosity.TRACE.name == "Trace"
    assert str(Verbosity.QUIET) == "Verbosity.Quiet"
    assert Language.OTHER.name == "Other"


def test_module_none_is_the_status_one():
    assert type(kovra.NONE) is ResolverStatus
    assert kovra.NONE != SegmentFlags.NONE
    assert type(SegmentFlags.NONE) is SegmentFlags


def test_segment_flags_operators():
    both = SegmentFlags.DEPRECATED | SegmentFlags.READONLY
    assert type(both) is SegmentFlags and int(both) == 3 and both.name == "???"
    assert both & SegmentFlags.READONLY == SegmentFlags.READONLY
    assert not SegmentFlags.NONE and SegmentFlags.FALLBACK
    assert not (both & SegmentFlags.OMIT)


def test_resolver_status_operators():
    both = ResolverStatus.SUCCESS | ResolverStatus.AMBIGUOUS
    assert int(both) == 9 and ResolverStatus(9) == both
    assert both & ResolverStatus.AMBIGUOUS == ResolverStatus.AMBIGUOUS
    assert int(ResolverStatus.PARTIAL & ResolverStatus.SUCCESS) == 0
    assert not ResolverStatus.NONE and ResolverStatus.ERROR
    assert ResolverStatus.SUCCESS < ResolverStatus.ERROR


class TestResolverStatusTruthMendedFaults:
    """A status tests true exactly when one of its bits is set, so that
    `if result.status & ResolverStatus.ERROR:` means what it says."""

    @pytest.mark.parametrize("status, flag, expected", [
        (ResolverStatus.SUCCESS, ResolverStatus.ERROR, False),
        (ResolverStatus.SUCCESS, ResolverStatus.SUCCESS, True),
        (ResolverStatus.SUCCESS | ResolverStatus.AMBIGUOUS, ResolverStatus.AMBIGUOUS, True),
        (ResolverStatus.PARTIAL, ResolverStatus.SUCCESS | ResolverStatus.PARTIAL, True),
        (ResolverStatus.NONE, ResolverStatus.NONE, False),
        (ResolverStatus(1234), ResolverStatus(1 << 30), False),
    ])
    def test_and_of_a_status_and_a_flag(self, status, flag, expected):
        assert bool(status & flag) is expected
        assert bool(status & flag) == (int(status & flag) != 0)

    def test_a_resolved_status_reads_as_its_bits(self, example_schema_env):
        result = kovra.GenericResolver(config_id="status-truth").context_from_path(
            "/mnt/prod/demo/shots/sq010/sh0040")
        assert result.status & ResolverStatus.SUCCESS
        assert not result.status & ResolverStatus.ERROR


@pytest.mark.parametrize("expression", [
    lambda: SegmentFlags.DEPRECATED & 1,
    lambda: 1 | ResolverStatus.ERROR,
    lambda: SegmentFlags.OMIT | ResolverStatus.ERROR,
    lambda: ResolverStatus.ERROR ^ ResolverStatus.ERROR,
    lambda: ~SegmentFlags.OMIT,
    lambda: Verbosity.Quiet < Verbosity.Trace,
])
def test_mixed_or_missing_operators_raise_type_error(expression):
    with pytest.raises(TypeError):
        expression()


def test_ordering_with_another_type_names_the_mismatch():
    with pytest.raises(TypeError, match="Expected an enumeration of matching type!"):
        ResolverStatus.SUCCESS < 2


def test_members_never_equal_integers():
    for member in (ResolverStatus.SUCCESS, Verbosity.Info, SegmentFlags.DEPRECATED):
        assert member != 1 and not member == 1


def test_integers_and_pickling():
    assert ResolverStatus(1234).name == "???"
    assert pickle.loads(pickle.dumps(Verbosity.Flow)) == Verbosity.Flow
    assert {Verbosity.Info: 1}[Verbosity.INFO] == 1
    assert Verbosity.Detail.value == 3 and Verbosity.Detail.__index__() == 3


def test_functor_params():
    params = kovra.FunctorParams
    assert params.__doc__ == "Functor output parameter constants"
    assert (params.OPTIONAL, params.GREEDY, params.FIRST_INDEX, params.LAST_INDEX) == \
        ("?", "+", "0", "-1")
    assert type(params.LAST_INDEX) is str
