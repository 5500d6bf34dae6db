#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#  1. the C++ tests, the example program's output, the install check and every
#     fuzz target once over its corpus, under AddressSanitizer and
#     UndefinedBehaviorSanitizer;
#  2. the tests that run on several threads, under ThreadSanitizer;
#  3. the Python tests, on the module of the sanitized build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
bash "$root/scripts/install-deps.sh"

passed=0; failed=0
summary="$(mktemp)"; trap 'rm -f "$summary"' EXIT
# Runs ctest, keeps its output visible and adds its counts to the totals.
run_ctest() {
  local rc=0
  ctest "$@" 2>&1 | tee "$summary" || rc=$?
  local line; line="$(grep -E 'tests passed.*out of [0-9]+' "$summary" | tail -n 1 || true)"
  if [ -n "$line" ]; then
    local total bad=0
    total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
    if grep -qE '[0-9]+ tests? failed' <<<"$line"; then
      bad="$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")"
    fi
    passed=$((passed + total - bad)); failed=$((failed + bad))
  fi
  return $rc
}

# The sanitized build also holds the Python module, built for the interpreter of
# the virtual environment that install-deps.sh made; its tests run last.
venv_python="$root/build/venv/bin/python"
build="${KOVRA_TEST_BUILD_DIR:-$root/build/test}"
PYTHON="$venv_python" bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DKOVRA_SANITIZE=ON \
  -DKOVRA_BUILD_TESTS=ON -DKOVRA_BUILD_PYTHON=ON
run_ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs"

tsan="$root/build/tsan"
bash "$root/scripts/build.sh" "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_TSAN=ON \
  -DKOVRA_BUILD_TESTS=ON -DKOVRA_BUILD_EXAMPLES=OFF
TSAN_OPTIONS="halt_on_error=1" run_ctest --test-dir "$tsan" --output-on-failure --no-tests=error --parallel "$jobs" -R '^Concurrency'

# The Python tests on the module of the sanitized build: the interpreter itself
# is not instrumented, so the runtimes are preloaded, and leak checks, which
# would report the interpreter's own, are off.
sanitizer_runtimes="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
run_pytest() {
  local rc=0
  LD_PRELOAD="$sanitizer_runtimes" ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="halt_on_error=1" \
    PYTHONPATH="$build/python" "$venv_python" -m pytest -p no:cacheprovider --basetemp="$build/pytest" -ra "$@" \
    2>&1 | tee "$summary" || rc=$?
  local line ok=0 bad=0 count
  line="$(grep -E '[0-9]+ (passed|failed|errors?|skipped)[ ,].*in [0-9.]+s' "$summary" | tail -n 1 || true)"
  for count in $(grep -oE '[0-9]+ passed' <<<"$line" | cut -d' ' -f1); do ok=$((ok + count)); done
  for count in $(grep -oE '[0-9]+ (failed|errors?)' <<<"$line" | cut -d' ' -f1); do bad=$((bad + count)); done
  # No test run (exit 5) or a run that stopped without its summary fails too.
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then bad=1; fi
  passed=$((passed + ok)); failed=$((failed + bad))
  return $rc
}
cd "$root"
run_pytest tests/python

echo "all flavours: ${passed} passed, ${failed} failed"
