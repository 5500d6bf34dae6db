#!/usr/bin/env bash
# Installs what kovra needs to build and test, and nothing that is already there.
# Safe to run any number of times.
set -euo pipefail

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
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
