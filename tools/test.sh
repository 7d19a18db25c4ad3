#!/usr/bin/env bash
# Builds the program and runs the whole test suite.
#   BUILD_DIR        build folder (default: build)
#   ZAVMO_SANITIZE   "address,undefined" or "thread" for a sanitizer build
#   TEST_LABELS      a ctest label regex to run only some layers
#   TEST_EXCLUDE     a ctest name regex of tests to leave out
#   JOBS             parallel jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
type=RelWithDebInfo
[ -n "${ZAVMO_SANITIZE:-}" ] && type=Debug
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$type -DZAVMO_WERROR=ON \
  -DZAVMO_SANITIZE="${ZAVMO_SANITIZE:-}" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0}
args=(--test-dir "$build" -j "$jobs" --output-on-failure --timeout 600)
[ -n "${TEST_LABELS:-}" ] && args+=(-L "$TEST_LABELS")
[ -n "${TEST_EXCLUDE:-}" ] && args+=(-E "$TEST_EXCLUDE")
# The tests run in a network namespace of their own that holds only loopback,
# so nothing they do can reach another address. Only ctest runs inside.
seal=(unshare --net)
[ "$(id -u)" -ne 0 ] && seal=(unshare -rn)
loopback_only='ip link set lo up && exec "$@"'
if "${seal[@]}" sh -c "$loopback_only" sh true 2>/dev/null; then
  "${seal[@]}" sh -c "$loopback_only" sh ctest "${args[@]}"
else
  echo "test.sh: no network namespace of its own here (${seal[*]} failed); the tests share the machine's network"
  ctest "${args[@]}"
fi
