#!/usr/bin/env bash
# Runs one test binary on a machine of its own: a fresh stand-in root and,
# with --gui, a private X server, so that tests can run in parallel. The test
# runs in a process group of its own, which ends with it: whatever it left
# running (programs of the simulated machine, simulators) goes with the group.
set -u
gui=0
if [ "${1:-}" = "--gui" ]; then gui=1; shift; fi
root=$(mktemp -d "${TMPDIR:-/tmp}/zavmo-test.XXXXXX")
export ZAVMO_STANDIN_ROOT="$root/machine"
mkdir -p "$ZAVMO_STANDIN_ROOT"
xpid=""
tpid=""
cleanup() {
  [ -n "$tpid" ] && kill -- "-$tpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  [ -z "${ZAVMO_KEEP_ROOT:-}" ] && rm -rf "$root"
}
trap cleanup EXIT
# Ended from outside (Ctrl+C, a runner's TERM): the group goes too.
trap 'exit 130' INT
trap 'exit 143' TERM HUP
if [ $gui = 1 ]; then
  # -noreset: a server that resets whenever its last client leaves can lose a
  # client that connected meanwhile: accepted, never served, blocked for good
  # in its connect. Tests start and end many programs at once.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$root/display" 2>"$root/xvfb.log" &
  xpid=$!
  for _ in $(seq 1 100); do
    [ -s "$root/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$root/display" ]; then echo "Xvfb did not start"; cat "$root/xvfb.log"; exit 1; fi
  export DISPLAY=":$(head -n1 "$root/display")"
  export QT_QPA_PLATFORM=xcb
  # No session bus here: without this the desktop library tries to launch
  # one, a child process per program start.
  export DBUS_SESSION_BUS_ADDRESS=disabled:
fi
# Job control gives the background job a process group of its own, whose id
# is the test's pid.
set -m
"$@" &
tpid=$!
set +m
wait "$tpid"
status=$?
exit $status
