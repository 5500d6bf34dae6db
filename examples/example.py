"""Resolves production paths into context with the schemas in examples/schemas,
from Python.

    KOVRA_SCHEMA_PATH=examples/schemas python examples/example.py [path ...]

Without arguments it resolves a handful of sample paths. For each path it
prints the status, the schema, the endpoint and the context as JSON (a Box is
written by the standard json module as it is).

Then it goes the other way: each context found is written back to a path with
path_from_context (same endpoint), and one shot that exists in both the current
and the deprecated layout shows an ambiguous answer.
"""
import json
import os
import sys

import kovra
from kovra import ResolverStatus

SAMPLE_PATHS = [
    "/mnt/prod/demo",
    "/mnt/prod/demo/shots/sq010/sh0040",
    "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
    "/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
    "/mnt/prod/demo/SQ020_SH0100",
    "/mnt/prod/demo/SQ020_SH0100/comp/notes.txt",
    "/mnt/prod/demo/props",
    "/srv/elsewhere/file.txt",
]


def has(status, flag):
    return bool(status & flag)


def status_text(status):
    for flag in (ResolverStatus.SUCCESS, ResolverStatus.PARTIAL, ResolverStatus.ERROR):
        if has(status, flag):
            text = flag.name
            break
    else:
        text = "NONE"
    if has(status, ResolverStatus.AMBIGUOUS):
        text += " | AMBIGUOUS"
    return text


def or_dash(text):
    return "-" if text is None else text


def as_json(value):
    """Indented JSON whose inner lines line up under the label it follows."""
    return json.dumps(value, indent=2, sort_keys=True).replace("\n", "\n  ")


def show_context(path, result):
    print(path)
    print("  status:  ", status_text(result.status))
    print("  schema:  ", or_dash(result.schema_uid))
    print(f"  endpoint: {or_dash(result.schema_endpoint)} ({or_dash(result.schema_endpoint_path)})")
    if result.unresolved_path is not None:
        print("  resolved:", or_dash(result.resolved_path))
        print("  rest:    ", result.unresolved_path)
    if result.used_deprecated_traversal:
        print("  through a deprecated folder")
    print("  context: ", as_json(result.context))
    print()


def write_back(resolver, paths):
    """Each path that resolves is written back from its context, asking for the
    endpoint it ended on."""
    print("Paths from context, written back with the endpoint each path ended on:\n")
    for path in paths:
        parsed = resolver.context_from_path(path)
        if not has(parsed.status, ResolverStatus.SUCCESS):
            continue
        written = resolver.path_from_context(parsed.context, endpoint=parsed.schema_endpoint)
        same = "the same path" if written.resolved_path == path else "a different path"
        print(path)
        print("  endpoint:", or_dash(parsed.schema_endpoint))
        print("  status:  ", status_text(written.status))
        print(f"  written:  {or_dash(written.resolved_path)}  ({same})")
        print()


def show_ambiguous():
    """With deprecated folders included, a shot is written in the current
    layout and in the deprecated one: both answers come back."""
    resolver = kovra.GenericResolver(include_deprecated=True)
    shot = kovra.Box(project={"name": "demo"}, shot={"sequence": "sq010", "name": "sh0040"})
    written = resolver.path_from_context(shot, endpoint=["shot", "legacy_shot"])
    print("One shot, endpoints shot or legacy_shot, deprecated folders included:")
    print("  context: ", as_json(shot))
    print("  status:  ", status_text(written.status))
    print("  written: ", or_dash(written.resolved_path))
    for match in written.matches:
        line = f"  match:    {or_dash(match.resolved_path)} ({or_dash(match.schema_endpoint)})"
        if match.used_deprecated_traversal:
            line += ", through a deprecated folder"
        print(line)


def main(argv):
    if "KOVRA_SCHEMA_PATH" not in os.environ:
        print("Set KOVRA_SCHEMA_PATH to the schema folder, for example examples/schemas",
              file=sys.stderr)
        return 2
    paths = argv[1:] or SAMPLE_PATHS

    resolver = kovra.GenericResolver()
    for path in paths:
        show_context(path, resolver.context_from_path(path))

    write_back(resolver, paths)
    show_ambiguous()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
