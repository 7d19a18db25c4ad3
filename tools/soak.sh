#!/usr/bin/env bash
# Long runs of the program, beyond what the suite runs: a simulated day of
# normal operation, and a few hundred kills of the program and of the
# stand-in's writers. Builds what it needs in BUILD_DIR (default: build).
#   SOAK_HOURS   simulated hours of normal operation (default 24)
#   KILL_ROUNDS  kills of each kind (default 300)
#   KILL_SEED    replays the kill moments of an earlier run (it prints its seed)
#   SOAK_SCALE   the time scale of the long run (default 0.002)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake --build "$build" --target tst_soak tst_kill_safety zavmo standin-ctl ping zavmo-routersim zavmo-httpsim
bin=$(cd "$build/bin" && pwd)
export ZAVMO_SOAK_HOURS=${SOAK_HOURS:-24}
# 0.002: the 30 s ping limit is still 60 ms, a day takes about three minutes.
export ZAVMO_TIME_SCALE=${SOAK_SCALE:-0.002}
export ZAVMO_KILL_ROUNDS=${KILL_ROUNDS:-300}
[ -n "${KILL_SEED:-}" ] && export ZAVMO_KILL_SEED=$KILL_SEED
export PATH="$bin:$PATH" ZAVMO_BIN_DIR="$bin" ZAVMO_SOURCE_DIR="$PWD"
# Run outside ctest, whose time limit is the suite's; loopback only, as in
# tools/test.sh.
seal=(unshare --net)
[ "$(id -u)" -ne 0 ] && seal=(unshare -rn)
loopback_only='ip link set lo up && exec "$@"'
"${seal[@]}" sh -c "$loopback_only" sh true 2>/dev/null || seal=()
status=0
for t in tst_soak tst_kill_safety; do
  echo "== $t"
  if [ ${#seal[@]} -gt 0 ]; then
    "${seal[@]}" sh -c "$loopback_only" sh bash tests/support/run-test.sh --gui "$bin/$t" || status=1
  else
    bash tests/support/run-test.sh --gui "$bin/$t" || status=1
  fi
done
exit $status
