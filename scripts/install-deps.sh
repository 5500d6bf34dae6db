#!/usr/bin/env bash
# Installs what kovra needs to build and test, and nothing that is already there.
# Safe to run any number of times. apt-get waits for the package locks that
# another apt holds, up to KOVRA_APT_LOCK_WAIT seconds (default 600) a command
# (scripts/debian-packages.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/debian-packages.sh"

PYTHON="${PYTHON:-$(command -v python3)}"

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libspdlog-dev libfmt-dev libjsoncpp-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev
  clang-14 libclang-rt-14-dev
)

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done

if [ ${#missing[@]} -gt 0 ]; then
  install_debian_packages "${missing[@]}"
fi

# The Python side: a virtual environment under build/venv, made with the
# machine's python3, holds what the module's build and tests need, so the
# machine's own Python stays clean.
venv="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/venv"
venv_python="$venv/bin/python"

python_can_build() {
  "$PYTHON" - <<'PY' 2>/dev/null
import ensurepip, os, sysconfig, venv
assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
PY
}
if ! python_can_build; then
  install_debian_packages python3-dev python3-venv
fi

# A venv left by another interpreter (another version, or one that is gone) is made anew.
same_interpreter() {
  [ -x "$venv_python" ] && [ "$("$venv_python" -c 'import sys; print(sys.version_info[:2])' 2>/dev/null)" = \
    "$("$PYTHON" -c 'import sys; print(sys.version_info[:2])')" ]
}
if ! same_interpreter; then
  echo "Creating the virtual environment $venv with $PYTHON"
  rm -rf "$venv"
  "$PYTHON" -m venv "$venv"
fi

# pybind11 is held to the releases the module is built and tested with
# (pyproject.toml and python/CMakeLists.txt ask for the same); a venv that
# holds another gets one of them.
PYBIND11_LOWEST=3.1
PYBIND11_BELOW=3.2
pybind11_in_range() {
  "$venv_python" - "$PYBIND11_LOWEST" "$PYBIND11_BELOW" <<'PY' 2>/dev/null
import re, sys
import pybind11
def release(text):
    return tuple(int(n) for n in re.findall(r"\d+", text)[:3])
sys.exit(0 if release(sys.argv[1]) <= release(pybind11.__version__) < release(sys.argv[2]) else 1)
PY
}

# PyPI requirement and the module it is imported as.
PYTHON_PACKAGES=(pytest:pytest "pybind11>=${PYBIND11_LOWEST},<${PYBIND11_BELOW}:pybind11"
  scikit-build-core:scikit_build_core)
missing=()
for entry in "${PYTHON_PACKAGES[@]}"; do
  "$venv_python" -c "import ${entry#*:}" 2>/dev/null || missing+=("${entry%%:*}")
done
if "$venv_python" -c "import pybind11" 2>/dev/null && ! pybind11_in_range; then
  missing+=("pybind11>=${PYBIND11_LOWEST},<${PYBIND11_BELOW}")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing into $venv: ${missing[*]}"
  "$venv_python" -m pip install -q --disable-pip-version-check "${missing[@]}"
fi
