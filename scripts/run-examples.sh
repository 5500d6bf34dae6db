#!/usr/bin/env bash
# Installs what is missing, builds kovra and its Python module and resolves the
# sample production paths against the example schemas (extra arguments: your
# own paths), first with the C++ example, then with examples/example.py.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
venv_python="$root/build/venv/bin/python"
build="${KOVRA_BUILD_DIR:-$root/build/release}"
PYTHON="$venv_python" bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release \
  -DKOVRA_BUILD_TESTS=OFF -DKOVRA_BUILD_PYTHON=ON -DPython_EXECUTABLE="$venv_python"
export KOVRA_SCHEMA_PATH="$root/examples/schemas"
"$build/examples/kovra_example" "$@"
printf '\nThe same from Python (examples/example.py):\n\n'
PYTHONPATH="$build/python" "$venv_python" "$root/examples/example.py" "$@"
