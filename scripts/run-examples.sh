#!/usr/bin/env bash
# Installs what is missing, builds kovra and resolves the sample production
# paths against the example schemas (extra arguments: your own paths).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${KOVRA_BUILD_DIR:-$root/build/release}"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKOVRA_BUILD_TESTS=OFF
KOVRA_SCHEMA_PATH="$root/examples/schemas" "$build/examples/kovra_example" "$@"
