#!/usr/bin/env bash
# Configures and builds one flavour of kovra: build.sh <build-dir> [cmake args...]
# PYTHON names the interpreter the module is built for (and whose pybind11 it is
# built with); given, it also replaces the one an existing build folder was
# configured with.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"; shift
# Without PYTHON, a folder configured for the first time takes the interpreter
# of build/venv (scripts/install-deps.sh makes it, with pybind11 in it), else
# the machine's python3.
python_args=()
if [ -n "${PYTHON:-}" ]; then
  # CMake looks a relative interpreter up on its own terms and may find another
  # one: hand it an absolute path (a venv's python is a link, which stays as it is).
  case "$PYTHON" in
    /*) ;;
    */*) PYTHON="$PWD/$PYTHON" ;;
    *) PYTHON="$(command -v "$PYTHON")" || { echo "build.sh: no interpreter '$PYTHON' on PATH" >&2; exit 1; } ;;
  esac
  python_args=(-DPython_EXECUTABLE="$PYTHON")
fi
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ ${#python_args[@]} -eq 0 ]; then
    default_python="$root/build/venv/bin/python"
    [ -x "$default_python" ] || default_python="$(command -v python3)"
    python_args=(-DPython_EXECUTABLE="$default_python")
  fi
  cmake -S "$root" -B "$build" "${generator[@]}" "${python_args[@]}" -DKOVRA_WERROR=ON "$@"
else
  cmake -S "$root" -B "$build" "${python_args[@]}" "$@" >/dev/null
fi
# KOVRA_BUILD_JOBS, else the usual CMAKE_BUILD_PARALLEL_LEVEL, else every core.
cmake --build "$build" --parallel "${KOVRA_BUILD_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}"
