#!/usr/bin/env bash
# Fuzzes every target for the given number of seconds each:
#   bash scripts/fuzz.sh [seconds] [target...]
# New inputs collect under build/fuzz/work/<target>; a crash or hang is written
# to build/fuzz/artifacts/<target>/ and must then be copied into
# fuzz/corpus/<target>/ once fixed, so that the test command replays it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"; shift || true
bash "$root/scripts/install-deps.sh"
build="$root/build/fuzz"
bash "$root/scripts/build.sh" "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVRA_BUILD_FUZZERS=ON -DKOVRA_BUILD_TESTS=OFF -DKOVRA_BUILD_EXAMPLES=OFF
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi
for target in "${targets[@]}"; do
  work="$build/work/$target"; artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  echo "== fuzzing $target for ${seconds}s"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$target"
done
