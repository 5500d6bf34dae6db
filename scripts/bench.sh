#!/usr/bin/env bash
# Installs what is missing, builds kovra in Release with the benchmarks and runs
# one of them:
#   bench.sh [--brief] [Google Benchmark flags...]   the C++ benchmark
#   bench.sh --python [--brief]                      kovra from Python against
#                                                    parse and lucidity
# --brief runs each workload a few times only, to check that it still runs and
# agrees with its peers; its figures are rough.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
python_bench=0
args=()
for arg in "$@"; do
  if [ "$arg" = "--python" ]; then python_bench=1; else args+=("$arg"); fi
done

bash "$root/scripts/install-deps.sh"
venv_python="$root/build/venv/bin/python"
build="${KOVRA_BENCH_BUILD_DIR:-$root/build/bench}"
# One build serves both benchmarks, the Python module included, so that
# running one after the other builds nothing twice.
PYTHON="$venv_python" bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release \
  -DKOVRA_BUILD_BENCHMARKS=ON -DKOVRA_BUILD_TESTS=OFF -DKOVRA_BUILD_EXAMPLES=OFF \
  -DKOVRA_BUILD_PYTHON=ON -DPython_EXECUTABLE="$venv_python"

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
