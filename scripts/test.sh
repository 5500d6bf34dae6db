#!/usr/bin/env bash
# Installs what is missing, builds the test flavour (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${KOVRA_TEST_BUILD_DIR:-$root/build/test}"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DKOVRA_SANITIZE=ON -DKOVRA_BUILD_TESTS=ON
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
