"""kovra from Python against parse and lucidity on one production tree.

    python bench_resolve.py --binding-cost PATH [--brief]

The tree is project / "seq" / sequence / shot / task / versioned file
(`{shot}_{task}_v{version:03d}.{ext}`) below a root. With N roots, kovra reads N
schemas (one root each) and each peer has N templates, tried in turn. The paths
all lie under the first root, so the other N - 1 schemas or templates measure
what the ones that do not hold a path cost; the peers try the path's own
template last, as they would for a path under the last root (kovra weighs every
schema of a path, to tell an ambiguous one).

First it checks that the three read the same fields from every path (the
version as an int) and that kovra and lucidity write each one back as it was;
it exits non-zero otherwise. Then it times both directions, the runs of the
three tools interleaved, the cost of the binding against the same calls made in
C++ by PATH (the program kovra_binding_cost), and the throughput of 1 and 4
Python threads, each with a resolver of its own. Missed targets are reported,
not failed: only disagreement and errors fail the run.

--brief (or --quick) uses few paths and rounds, to check that everything still
runs and agrees; its figures are rough.
"""
import argparse
import gc
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from importlib.metadata import version

import kovra
import lucidity
import parse

FULL = {"paths": 10_000, "rounds": 5, "round_seconds": 0.6, "sample": 1000}
BRIEF = {"paths": 300, "rounds": 2, "round_seconds": 0.05, "sample": 100}
ROOT_COUNTS = (1, 10, 100)
THREADS = 4
FIELDS = ("project", "sequence", "shot", "task", "version", "ext")
FILE_ENDPOINT = "file"

# Targets of the ratios, by (peer, direction, roots).
TARGETS = {
    ("parse", "context_from_path", 1): 2.0,
    ("lucidity", "context_from_path", 1): 15.0,
    ("parse", "context_from_path", 100): 4.0,
    ("lucidity", "context_from_path", 100): 300.0,
    ("lucidity", "path_from_context", 1): 2.0,
    ("lucidity", "path_from_context", 10): 2.0,
    ("lucidity", "path_from_context", 100): 2.0,
}
BINDING_TARGET_US = 1.5
THREAD_TARGET = 3.0

SCHEMA = """// written by the Python benchmark of kovra
{
  uid: '@UID@',
  root_path: '@ROOT@',
  segmenter: 'FilesystemSegmenter',
  paths: {
    project: {
      pattern: '[a-z][a-z0-9]*',
      target: 'project.name',
      paths: {
        seq: {
          pattern: 'seq',
          paths: {
            sequence: {
              pattern: 'sq\\\\d{3}',
              target: 'sequence.name',
              paths: {
                shot: {
                  pattern: 'sh\\\\d{4}',
                  target: 'shot.name',
                  paths: {
                    task: {
                      pattern: '[a-z]+',
                      target: 'task.name',
                      paths: {
                        file: {
                          pattern: '[a-z0-9]+_[a-z]+_v(\\\\d{3})\\\\.([a-z0-9]+)',
                          endpoint: '@ENDPOINT@',
                          targets: {
                            'file.version': { group: 1, type: 'int' },
                            'file.ext': { group: 2 },
                          },
                          format: '{shot.name}_{task.name}_v{file.version:03d}.{file.ext}',
                        },
                      },
                    },
                  },
                },
              },
            },
          },
        },
      },
    },
  },
}
"""
PARSE_TEMPLATE = "{root}/{{project}}/seq/{{sequence}}/{{shot}}/{{task}}/{{shot}}_{{task}}_v{{version:03d}}.{{ext}}"
LUCIDITY_TEMPLATE = ("{root}/{{project}}/seq/{{sequence}}/{{shot}}/{{task}}/"
                     "{{shot}}_{{task}}_v{{version:\\d\\d\\d}}.{{ext}}")


class Disagreement(Exception):
    pass


def uid(k):
    return f"bench_{k:03d}"


def root(k):
    return f"/bench/s{k:03d}"


def sample_paths(count, under):
    """`count` distinct paths of 6 components below `under`; always the same ones."""
    rng = random.Random(20240601)
    projects = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
    tasks = ["anim", "comp", "fx", "layout", "light", "model", "rig", "roto"]
    exts = ["exr", "abc", "ma", "nk", "usd", "vdb"]
    seen, paths = set(), []
    while len(paths) < count:
        shot = f"sh{rng.randrange(10, 10000, 10):04d}"
        task = rng.choice(tasks)
        path = (f"{under}/{rng.choice(projects)}/seq/sq{rng.randrange(1, 1000):03d}/{shot}/{task}/"
                f"{shot}_{task}_v{rng.randrange(1, 1000):03d}.{rng.choice(exts)}")
        if path not in seen:
            seen.add(path)
            paths.append(path)
    return paths


# --- the three tools, each set up for N roots --------------------------------

_registries = iter(range(1 << 30))


def new_resolver():
    """A resolver on a registry of its own: schema sets and threads do not meet."""
    return kovra.GenericResolver(config_id=f"pybench-{next(_registries)}")


class KovraTool:
    def __init__(self, folder, roots, probe):
        self.folder = folder
        self.roots = roots
        for k in range(roots):
            text = SCHEMA.replace("@UID@", uid(k)).replace("@ROOT@", root(k)).replace("@ENDPOINT@", FILE_ENDPOINT)
            with open(os.path.join(folder, uid(k) + ".kovra"), "w", encoding="utf-8") as out:
                out.write(text)
        self.resolver = self.warm_resolver(probe)

    def warm_resolver(self, probe):
        """A resolver that has read the schemas and built each of them, as after
        a long run."""
        os.environ["KOVRA_SCHEMA_PATH"] = self.folder
        resolver = new_resolver()
        tail = probe[len(root(0)):]
        for k in range(self.roots):
            result = resolver.context_from_path(root(k) + tail)
            if result.schema_uid != uid(k):
                raise Disagreement(f"kovra: schema {uid(k)} does not resolve {root(k) + tail}")
        return resolver

    def reader(self):
        context_from_path = self.resolver.context_from_path
        return lambda path: context_from_path(path).context

    def writer(self):
        path_from_context, schema = self.resolver.path_from_context, uid(0)
        return lambda context: path_from_context(context, endpoint=FILE_ENDPOINT, schema=schema).resolved_path

    def read_checked(self, path):
        result = self.resolver.context_from_path(path)
        if result.status != kovra.ResolverStatus.SUCCESS or result.schema_uid != uid(0) \
                or result.schema_endpoint != FILE_ENDPOINT:
            raise Disagreement(f"kovra on {path}: status {result.status!r}, schema {result.schema_uid}, "
                               f"endpoint {result.schema_endpoint}")
        return result.context

    @staticmethod
    def fields(context):
        data = context.to_dict()
        return {"project": data["project"]["name"], "sequence": data["sequence"]["name"],
                "shot": data["shot"]["name"], "task": data["task"]["name"],
                "version": data["file"]["version"], "ext": data["file"]["ext"]}


class ParseTool:
    def __init__(self, roots):
        # The path's own template last (see the module's docstring).
        self.formats = [PARSE_TEMPLATE.format(root=root(k)) for k in reversed(range(roots))]
        self.parsers = [parse.compile(text) for text in self.formats]

    def reader(self):
        parsers = self.parsers

        def read(path):
            for parser in parsers:
                found = parser.parse(path)
                if found is not None:
                    return found.named
            return None
        return read

    def read_checked(self, path):
        named = self.reader()(path)
        if named is None:
            raise Disagreement(f"parse does not read {path}")
        return named

    def write_checked(self, named):
        # parse's templates are format strings: they write the fields back.
        return self.formats[-1].format(**named)

    @staticmethod
    def fields(named):
        return {name: named[name] for name in FIELDS}


class LucidityTool:
    def __init__(self, roots):
        self.templates = [lucidity.Template(uid(k), LUCIDITY_TEMPLATE.format(root=root(k)),
                                            anchor=lucidity.Template.ANCHOR_BOTH)
                          for k in reversed(range(roots))]

    def reader(self):
        templates = self.templates
        return lambda path: lucidity.parse(path, templates)

    def writer(self):
        return lambda found: found[1].format(found[0])

    def read_checked(self, path):
        try:
            return lucidity.parse(path, self.templates)
        except lucidity.ParseError as error:
            raise Disagreement(f"lucidity does not read {path}: {error}")

    @staticmethod
    def fields(found):
        data = dict(found[0])
        if len(data["version"]) != 3 or not data["version"].isdigit():
            raise Disagreement(f"lucidity reads version {data['version']!r}")
        data["version"] = int(data["version"])
        return {name: data[name] for name in FIELDS}


# --- agreement ----------------------------------------------------------------

def check_agreement(kovra_tool, parse_tool, lucidity_tool, paths, peer_paths, reference):
    """The three read the same fields, kovra and lucidity write the path back
    (and so do parse's format strings). Returns what each read, for the timings
    of writing. kovra reads every path, and reads what it read with one root
    (`reference`, when given); the peers read `peer_paths` of them."""
    contexts, found = [], []
    problems = []
    for i, path in enumerate(paths):
        context = kovra_tool.read_checked(path)
        contexts.append(context)
        fields = KovraTool.fields(context)
        if not isinstance(fields["version"], int):
            problems.append(f"kovra reads version {fields['version']!r} on {path}")
        if reference and reference[i] != fields:
            problems.append(f"kovra reads {path} as {fields}, with one root as {reference[i]}")
        written = kovra_tool.resolver.path_from_context(context, endpoint=FILE_ENDPOINT, schema=uid(0))
        if written.resolved_path != path:
            problems.append(f"kovra writes {path} back as {written.resolved_path} (status {written.status!r})")
        if i < peer_paths:
            named = parse_tool.read_checked(path)
            lucid = lucidity_tool.read_checked(path)
            found.append(lucid)
            for peer, theirs in (("parse", ParseTool.fields(named)), ("lucidity", LucidityTool.fields(lucid))):
                if theirs != fields:
                    problems.append(f"kovra and {peer} differ on {path}: {fields} against {theirs}")
            if lucid[1].format(lucid[0]) != path:
                problems.append(f"lucidity writes {path} back as {lucid[1].format(lucid[0])}")
            if parse_tool.write_checked(named) != path:
                problems.append(f"parse's template writes {path} back as {parse_tool.write_checked(named)}")
        if len(problems) >= 5:
            break
    if problems:
        raise Disagreement("\n  ".join(problems))
    return contexts, found


# --- timing -------------------------------------------------------------------

def seconds_per_call(call, items):
    start = time.perf_counter()
    for item in items:
        call(item)
    return (time.perf_counter() - start) / len(items)


def interleaved(runs, size):
    """Times each tool's call over its items (`runs`: name to call and items),
    tool after tool, round after round, so that a slow spell of the machine
    falls on all of them. A round of a slow tool takes a slice of its items that
    fits the round's time (another slice each round). Returns the median
    microseconds per call of each tool."""
    counts = {}
    for name, (call, items) in runs.items():
        # A short warm-up that also tells how many items fit a round.
        cost = seconds_per_call(call, items[:20])
        counts[name] = max(20, min(len(items), int(size["round_seconds"] / max(cost, 1e-9))))
    figures = {name: [] for name in runs}
    gc_was_on = gc.isenabled()
    gc.disable()
    try:
        for turn in range(size["rounds"]):
            for name, (call, items) in runs.items():
                count = counts[name]
                start = (turn * count) % len(items)
                chosen = (items[start:] + items[:start])[:count]
                figures[name].append(seconds_per_call(call, chosen) * 1e6)
    finally:
        if gc_was_on:
            gc.enable()
    return {name: statistics.median(values) for name, values in figures.items()}


def ratio_line(peer, direction, roots, peer_us, kovra_us):
    ratio = peer_us / kovra_us
    target = TARGETS.get((peer, direction, roots))
    line = f"ratio {peer}/kovra {direction} {roots} = {ratio:.2f}"
    if target is not None:
        line += f" (target >= {target:.1f}{'' if ratio >= target else ', missed'})"
    return line


# --- binding cost -------------------------------------------------------------

def cpp_figures(program, paths_file, folder, rounds):
    env = dict(os.environ, KOVRA_SCHEMA_PATH=folder)
    done = subprocess.run([program, paths_file, FILE_ENDPOINT, str(rounds)], env=env,
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise Disagreement(f"{program} failed ({done.returncode}): {done.stderr.strip()}")
    figures = dict(line.split() for line in done.stdout.splitlines() if line.strip())
    return float(figures["context_from_path_ns"]) / 1e3, float(figures["path_from_context_ns"]) / 1e3


def binding_cost(program, kovra_tool, paths, contexts, folder, size):
    """The same calls from C++ and from Python, their runs interleaved, each
    side's fastest round: a difference of two figures of a busy machine is
    steadiest between the least disturbed ones. No schema filter on writing,
    as the C++ program has none: the set has one schema."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as listing:
        listing.write("\n".join(paths) + "\n")
    read_path, write_context = kovra_tool.resolver.context_from_path, kovra_tool.resolver.path_from_context
    try:
        cpp_read, cpp_write, py_call, py_read, py_write = [], [], [], [], []
        for _ in range(size["rounds"]):
            read, write = cpp_figures(program, listing.name, folder, 1)
            cpp_read.append(read)
            cpp_write.append(write)
            gc.disable()
            try:
                py_call.append(seconds_per_call(read_path, paths) * 1e6)
                py_read.append(seconds_per_call(lambda path: read_path(path).context, paths) * 1e6)
                py_write.append(seconds_per_call(
                    lambda context: write_context(context, endpoint=FILE_ENDPOINT).resolved_path, contexts) * 1e6)
            finally:
                gc.enable()
    finally:
        os.unlink(listing.name)
    return min(cpp_read), min(py_call), min(py_read), min(cpp_write), min(py_write)


# --- threads ------------------------------------------------------------------

def thread_run(resolvers, paths, repeat):
    """Every thread reads every path `repeat` times with its resolver (one
    resolver may be given to several), all starting together. Returns calls per second and what each thread read last."""
    start = threading.Barrier(len(resolvers) + 1)
    seen = [None] * len(resolvers)
    errors = []

    def work(index):
        read = resolvers[index].context_from_path
        try:
            start.wait()
            for _ in range(repeat):
                seen[index] = [read(path).context for path in paths]
        except BaseException as error:  # reported on the main thread
            errors.append(error)
            start.abort()

    workers = [threading.Thread(target=work, args=(i,)) for i in range(len(resolvers))]
    for worker in workers:
        worker.start()
    try:
        start.wait()
    except threading.BrokenBarrierError:
        pass  # a thread failed: its error is raised below
    began = time.perf_counter()
    for worker in workers:
        worker.join()
    elapsed = time.perf_counter() - began
    if errors:
        raise errors[0]
    return len(resolvers) * repeat * len(paths) / elapsed, seen


def thread_throughput(kovra_tool, paths, reference, size):
    resolvers = [kovra_tool.warm_resolver(paths[0]) for _ in range(THREADS)]
    repeat = 1 if size is BRIEF else 2
    one, many, shared = [], [], []
    for _ in range(size["rounds"]):
        for group, into in ((resolvers[:1], one), (resolvers, many), (resolvers[:1] * THREADS, shared)):
            rate, seen = thread_run(group, paths, repeat)
            into.append(rate)
            for index, contexts in enumerate(seen):
                for path, context, expected in zip(paths, contexts, reference):
                    if KovraTool.fields(context) != expected:
                        raise Disagreement(f"thread {index} of {len(group)} reads {path} otherwise than one thread")
    return statistics.median(one), statistics.median(many), statistics.median(shared)


# --- the run ------------------------------------------------------------------

def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brief", "--quick", action="store_true", help="few paths and rounds (for CI)")
    parser.add_argument("--binding-cost", required=True, help="the kovra_binding_cost program")
    args = parser.parse_args(argv[1:])
    size = BRIEF if args.brief else FULL
    if not os.access(args.binding_cost, os.X_OK):
        print(f"cannot run {args.binding_cost}", file=sys.stderr)
        return 1

    paths = sample_paths(size["paths"], root(0))
    print(f"kovra from Python against parse {version('parse')} and lucidity {version('lucidity')}: "
          f"{len(paths)} paths of 6 components under {root(0)}; "
          "the peers try their templates in turn, the path's own last")
    if args.brief:
        print("(brief run: the figures below are rough)")
    read_us, write_us, lines = {}, {}, []
    reference = None  # what kovra reads with one root
    with tempfile.TemporaryDirectory(prefix="kovra-pybench-") as scratch:
        tools = {}
        try:
            for roots in ROOT_COUNTS:
                folder = os.path.join(scratch, f"roots-{roots}")
                os.mkdir(folder)
                kovra_tool = KovraTool(folder, roots, paths[0])
                parse_tool, lucidity_tool = ParseTool(roots), LucidityTool(roots)
                # The peers' results do not depend on how many templates fail
                # first: with many templates, a sample of the paths is checked.
                peer_paths = len(paths) if roots == 1 else min(len(paths), size["sample"])
                contexts, found = check_agreement(kovra_tool, parse_tool, lucidity_tool, paths, peer_paths,
                                                  reference)
                tools[roots] = (kovra_tool, contexts)
                if reference is None:
                    reference = [KovraTool.fields(context) for context in contexts]
                print(f"agreement on {roots} root(s): the same fields from {len(paths)} paths by kovra, "
                      f"{peer_paths} by the peers; every one written back as it was")
                # Each tool reads from all the paths (a slow one from a slice
                # per round); lucidity writes back what it read in the check.
                read_us[roots] = interleaved({"kovra": (kovra_tool.reader(), paths),
                                              "parse": (parse_tool.reader(), paths),
                                              "lucidity": (lucidity_tool.reader(), paths)}, size)
                write_us[roots] = interleaved({"kovra": (kovra_tool.writer(), contexts),
                                               "lucidity": (lucidity_tool.writer(), found)}, size)

            print("\ncontext_from_path, us per path (median of the rounds):")
            for roots in ROOT_COUNTS:
                figures = read_us[roots]
                print(f"  {roots:3d} root(s): kovra {figures['kovra']:.2f}, parse {figures['parse']:.2f}, "
                      f"lucidity {figures['lucidity']:.2f}")
            print("path_from_context, us per path (kovra with the file endpoint, lucidity Template.format):")
            for roots in ROOT_COUNTS:
                figures = write_us[roots]
                print(f"  {roots:3d} root(s): kovra {figures['kovra']:.2f}, lucidity {figures['lucidity']:.2f}")
            print()
            for roots in ROOT_COUNTS:
                for peer in ("parse", "lucidity"):
                    lines.append(ratio_line(peer, "context_from_path", roots, read_us[roots][peer],
                                            read_us[roots]["kovra"]))
            for roots in ROOT_COUNTS:
                lines.append(ratio_line("lucidity", "path_from_context", roots, write_us[roots]["lucidity"],
                                        write_us[roots]["kovra"]))
            print("\n".join(lines))

            kovra_tool, contexts = tools[1]
            cpp_read, py_call, py_read, cpp_write, py_write = binding_cost(
                args.binding_cost, kovra_tool, paths, contexts, kovra_tool.folder, size)
            print("\nbinding cost, us per call on 1 root, fastest round (C++: the same calls in kovra_binding_cost):")
            for direction, cpp, python, note in (
                    ("context_from_path", cpp_read, py_read, f" (the call alone {py_call:.2f}, context read after)"),
                    ("path_from_context", cpp_write, py_write, " (a Box in, resolved_path read after)")):
                difference = python - cpp
                verdict = "" if difference <= BINDING_TARGET_US else ", missed"
                print(f"  {direction}: C++ {cpp:.2f}, Python {python:.2f}{note}, "
                      f"difference {difference:.2f} (target <= {BINDING_TARGET_US:.1f}{verdict})")

            one, many, shared = thread_throughput(kovra_tool, paths, reference, size)
            speed_up = many / one
            verdict = "" if speed_up >= THREAD_TARGET else ", missed"
            print(f"\nthreads, context_from_path on 1 root (results identical to one thread):")
            print(f"  1 thread: {one:,.0f} paths/s")
            print(f"  {THREADS} threads, each with its own resolver: {many:,.0f} paths/s")
            print(f"  {THREADS} threads sharing one resolver: {shared:,.0f} paths/s")
            print(f"{THREADS} threads / 1 thread (speed-up) = {speed_up:.2f} "
                  f"(target >= {THREAD_TARGET:.1f}{verdict})")
            print(f"{THREADS} threads sharing one resolver / {THREADS} with their own (throughput) = "
                  f"{shared / many:.2f}")
        except Disagreement as error:
            print(f"\nkovra and its peers disagree, or a tool failed:\n  {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
