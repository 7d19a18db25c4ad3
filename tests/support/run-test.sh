#!/usr/bin/env bash
# Runs one test binary on a machine of its own: a fresh stand-in root and,
# with --gui, a private X server, so that tests can run in parallel.
set -u
gui=0
if [ "${1:-}" = "--gui" ]; then gui=1; shift; fi
root=$(mktemp -d "${TMPDIR:-/tmp}/zavmo-test.XXXXXX")
export ZAVMO_STANDIN_ROOT="$root/machine"
mkdir -p "$ZAVMO_STANDIN_ROOT"
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  # the test may have left child processes of the simulated machine behind
  pkill -f -- "$ZAVMO_STANDIN_ROOT" 2>/dev/null
  [ -z "${ZAVMO_KEEP_ROOT:-}" ] && rm -rf "$root"
}
trap cleanup EXIT
if [ $gui = 1 ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$root/display" 2>"$root/xvfb.log" &
  xpid=$!
  for _ in $(seq 1 100); do
    [ -s "$root/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$root/display" ]; then echo "Xvfb did not start"; cat "$root/xvfb.log"; exit 1; fi
  export DISPLAY=":$(head -n1 "$root/display")"
  export QT_QPA_PLATFORM=xcb
fi
"$@"
