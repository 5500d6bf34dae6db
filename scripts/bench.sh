#!/usr/bin/env bash
# Installs what is missing, builds kovra in Release with the benchmark and runs
# it: bench.sh [--brief] [Google Benchmark flags...]
# --brief runs each workload a few times only, to check that it still runs and
# agrees with the hand-written resolver; its figures are rough.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${KOVRA_BENCH_BUILD_DIR:-$root/build/bench}"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKOVRA_BUILD_BENCHMARKS=ON \
  -DKOVRA_BUILD_TESTS=OFF -DKOVRA_BUILD_EXAMPLES=OFF
"$build/bench/kovra_bench" "$@"
