#!/usr/bin/env bash
# Installs what is missing, builds kovra in Release with the benchmarks and runs
# one of them:
#   bench.sh [--brief] [Google Benchmark flags...]   the C++ benchmark
#   bench.sh --python [--brief]                      kovra from Python against
#                                                    parse and lucidity
#   bench.sh --instructions                          instructions of a warm call,
#                                                    counted by callgrind
# --brief runs each workload a few times only, to check that it still runs and
# agrees with its peers; its figures are rough.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
python_bench=0
instructions=0
args=()
for arg in "$@"; do
  case "$arg" in
    --python) python_bench=1 ;;
    --instructions) instructions=1 ;;
    *) args+=("$arg") ;;
  esac
done

bash "$root/scripts/install-deps.sh"
venv_python="$root/build/venv/bin/python"
build="${KOVRA_BENCH_BUILD_DIR:-$root/build/bench}"
# One build serves both benchmarks, the Python module included, so that
# running one after the other builds nothing twice.
PYTHON="$venv_python" bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release \
  -DKOVRA_BUILD_BENCHMARKS=ON -DKOVRA_BUILD_TESTS=OFF -DKOVRA_BUILD_EXAMPLES=OFF \
  -DKOVRA_BUILD_PYTHON=ON -DPython_EXECUTABLE="$venv_python"

if [ "$instructions" -eq 1 ]; then
  # valgrind is a tool of the benchmark, not a dependency of kovra.
  if ! command -v valgrind >/dev/null 2>&1; then
    source "$root/scripts/debian-packages.sh"
    install_debian_packages valgrind
  fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  # The example program's paths, as its checked output lists them.
  awk '/^Paths from context/ { exit } /^\// { print }' "$root/tests/expected/example_output.txt" \
    >"$work/example_paths"
  examples="$(wc -l <"$work/example_paths")"
  # The instructions of one whole run of kovra_call_counts.
  count() {
    if ! KOVRA_SCHEMA_PATH="$root/examples/schemas" valgrind --tool=callgrind \
        --callgrind-out-file="$work/callgrind.out" "$build/bench/kovra_call_counts" "$@" >"$work/log" 2>&1; then
      cat "$work/log" >&2
      return 1
    fi
    sed -n 's/^summary: //p' "$work/callgrind.out"
  }
  # Sets `counted` to the instructions of one warm call: loading and warming
  # cost both runs alike, so the difference is 2,000 warm calls.
  per_call() {
    local many few
    many="$(count "$1" 2200 "${@:2}")"
    few="$(count "$1" 200 "${@:2}")"
    counted="$(( (many - few + 1000) / 2000 ))"
  }
  per_call contextFromPath "$work/example_paths"
  echo "instructions per warm contextFromPath = $counted (examples/schemas, the example program's $examples paths)"
  per_call contextFromPath "$work/example_paths" resolved
  echo "instructions per warm contextFromPath on those of them that resolve = $counted"
  per_call pathFromContext "$work/example_paths"
  echo "instructions per warm pathFromContext = $counted (their contexts, with the endpoints they ended on)"
  per_call contextFromPath --schemas 1
  one="$counted"
  per_call contextFromPath --schemas 100
  echo "instructions per warm contextFromPath on the bench's production tree = $one with 1 schema," \
    "$counted with 100 schemas"
  awk -v a="$counted" -v b="$one" 'BEGIN { printf "100 schemas / 1 schema (instructions) = %.2f\n", a / b }'
  per_call contextFromPath --schemas 100 spread
  echo "instructions per warm contextFromPath with the paths spread over the 100 schemas by turns = $counted"
  exit 0
fi

if [ "$python_bench" -eq 0 ]; then
  exec "$build/bench/kovra_bench" ${args[@]+"${args[@]}"}
fi

# The peers are tools of the benchmark, not dependencies of kovra: they go into
# the project's virtual environment only, and only when missing.
peers_present() {
  "$venv_python" - <<'PY' 2>/dev/null
from importlib.metadata import version
assert version("parse") == "1.22.0" and version("lucidity") == "1.6.0"
PY
}
if ! peers_present; then
  echo "Installing into $root/build/venv: parse==1.22.0 lucidity==1.6.0"
  "$venv_python" -m pip install -q --disable-pip-version-check parse==1.22.0 lucidity==1.6.0
fi
PYTHONPATH="$build/python" exec "$venv_python" "$root/bench/python/bench_resolve.py" \
  --binding-cost "$build/bench/kovra_binding_cost" ${args[@]+"${args[@]}"}
