"""Reads many paths on many cores: a pool of worker processes, each with a
resolver of its own.

    KOVRA_SCHEMA_PATH=examples/schemas python examples/process_pool.py [count [workers]]

It makes `count` sample paths of the production tree in examples/schemas
(default 2000), reads them across `workers` processes (default: one per core)
and prints how many came back with each status.

Threads do not speed up calls this short, processes do. The pattern:

- the pool starts its workers with the "forkserver" method ("spawn" where
  there is none), not "fork": a child forked while another thread is inside a
  call can wait forever on a lock that thread held;
- each worker builds one resolver when it starts (the pool's initializer) and
  keeps it for every task, so the schemas are read and built once per worker;
- a task is a chunk of paths, not one path, so that one round trip between
  processes carries many calls;
- a worker sends back data that pickles (texts, numbers, dicts); result
  records such as KovraContextResolve do not.
"""
import collections
import concurrent.futures
import multiprocessing
import os
import sys

import kovra

_resolver = None  # the worker's own resolver, made by start_worker


def start_worker():
    global _resolver
    _resolver = kovra.GenericResolver()


def read_chunk(paths):
    """In a worker: (path, status, endpoint, context) for each path."""
    read = []
    for path in paths:
        result = _resolver.context_from_path(path)
        read.append((path, int(result.status), result.schema_endpoint, result.context.to_dict()))
    return read


def read_in_processes(paths, workers=None, chunk=200):
    """Every path read by a pool of `workers` processes, in the order given."""
    methods = multiprocessing.get_all_start_methods()
    context = multiprocessing.get_context("forkserver" if "forkserver" in methods else "spawn")
    chunks = [paths[i:i + chunk] for i in range(0, len(paths), chunk)]
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers, mp_context=context,
                                                initializer=start_worker) as pool:
        return [entry for part in pool.map(read_chunk, chunks) for entry in part]


def sample_paths(count):
    """`count` paths of the production tree: shot files and assets that resolve,
    paths that run past the tree (PARTIAL) and folders it does not know (ERROR)."""
    tasks = ["anim", "comp", "fx", "light"]
    paths = []
    for n in range(count):
        shot = f"/mnt/prod/demo/shots/sq{n % 7 * 10:03d}/sh{n % 90 * 10:04d}"
        kind = n % 10
        if kind < 6:
            task = tasks[n % 4]
            paths.append(f"{shot}/{task}/demo_sq{n % 7 * 10:03d}_sh{n % 90 * 10:04d}_main_v{n % 50:03d}.exr")
        elif kind < 8:
            paths.append(f"/mnt/prod/demo/assets/prop/crate{n % 9}/model/crate{n % 9}_model_v{n % 20:03d}.abc")
        elif kind == 8:
            paths.append(f"/mnt/prod/demo/SQ{n % 7 * 10:03d}_SH{n % 90 * 10:04d}/notes/n{n}.txt")
        else:
            paths.append(f"/mnt/prod/demo/props/p{n}")
    return paths


def status_counts(read):
    counts = collections.Counter()
    for _, status, _, _ in read:
        for flag in (kovra.ResolverStatus.SUCCESS, kovra.ResolverStatus.PARTIAL, kovra.ResolverStatus.ERROR):
            if status & int(flag):
                counts[flag.name] += 1
                break
    return counts


def main(argv):
    if "KOVRA_SCHEMA_PATH" not in os.environ:
        print("Set KOVRA_SCHEMA_PATH to the schema folder, for example examples/schemas",
              file=sys.stderr)
        return 2
    count = int(argv[1]) if len(argv) > 1 else 2000
    workers = int(argv[2]) if len(argv) > 2 else os.cpu_count()
    read = read_in_processes(sample_paths(count), workers)
    counts = status_counts(read)
    print(f"{len(read)} paths read by {workers} worker process{'' if workers == 1 else 'es'}:",
          ", ".join(f"{name} {counts[name]}" for name in ("SUCCESS", "PARTIAL", "ERROR")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
