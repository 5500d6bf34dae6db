#!/usr/bin/env bash
# Configures and builds one flavour of kovra: build.sh <build-dir> [cmake args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"; shift
PYTHON="${PYTHON:-$(command -v python3)}"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DPython_EXECUTABLE="$PYTHON" -DKOVRA_WERROR=ON "$@"
else
  cmake -S "$root" -B "$build" "$@" >/dev/null
fi
# KOVRA_BUILD_JOBS, else the usual CMAKE_BUILD_PARALLEL_LEVEL, else every core.
cmake --build "$build" --parallel "${KOVRA_BUILD_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}"
