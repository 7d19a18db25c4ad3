#!/usr/bin/env bash
# Builds the program and runs it on a fresh simulated PC. With a display the
# window opens there and the demo runs until Ctrl+C. Without one it runs
# under a private Xvfb, saves screenshots, says where they are and ends the
# program through the machine's quit broadcast.
#   BUILD_DIR   build folder (default: build-demo)
#   DEMO_DIR    folder for the machine, the log and the screenshots
#               (default: a new folder under /tmp)
#   JOBS        parallel build jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

build=${BUILD_DIR:-build-demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVMO_WERROR=OFF \
  -DZAVMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
bin=$(cd "$build/bin" && pwd)

demo=${DEMO_DIR:-$(mktemp -d /tmp/zavmo-demo.XXXXXX)}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
machine=$demo/machine
shots=$demo/screenshots
rm -rf "$machine" "$shots"
mkdir -p "$machine" "$shots"

export ZAVMO_STANDIN_ROOT=$machine
export LD_LIBRARY_PATH=$bin
export PATH=$bin:$PATH
export XDG_RUNTIME_DIR=$demo/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
log=$machine/Users/User/AppData/Local/Temp/zavmo.log

# --- The PC: Windows 7, an administrator, one WLAN adapter, service running.
(
  umask 077
  cat >"$machine/world.json" <<'EOF'
{
  "windows": {"major": 6, "minor": 1, "build": 7601, "versionError": 0},
  "user": {"admin": true},
  "elevation": {"answer": "accept"},
  "wlan": {
    "service": {"state": "running", "disabled": false},
    "radio": true,
    "interfaces": [
      {"guid": "{6B2F4E1A-93C7-4D58-A0E2-5F17C3B9D864}", "description": "Simulated Wireless Network Adapter"}
    ],
    "networks": [],
    "profiles": []
  }
}
EOF
)

# --- Settings: every host the program may contact is a loopback address.
mkdir -p "$machine/Users/Public"
cat >"$machine/Users/Public/TamrixConfig.ini" <<'EOF'
[Config]
RouterHostName=127.0.0.2:5000
UpdateHost=127.0.0.1:18080
InternetCheckHost=127.0.0.1:18081
EOF

# --- The home network: simulated routers and servers start here.

started=()
xvfb_pid=""
finish() {
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_until() {
  local tries=$2
  while ! eval "$1"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

headless=0
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  headless=1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$demo/display" 2>"$demo/xvfb.log" &
  xvfb_pid=$!
  wait_until '[ -s "$demo/display" ]' 100 || { echo "Xvfb did not start:"; cat "$demo/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$demo/display")"
fi
export QT_QPA_PLATFORM=xcb

"$bin/zavmo" >"$demo/zavmo.out" 2>&1 &
zavmo_pid=$!
started+=("$zavmo_pid")

alive() { kill -0 "$zavmo_pid" 2>/dev/null; }
if ! wait_until '! alive || grep -q "main window shown" "$log" 2>/dev/null' 600 || ! alive; then
  echo "zavmo did not show its window; its log ($log):"
  cat "$log" 2>/dev/null || true
  cat "$demo/zavmo.out"
  exit 1
fi
echo "zavmo is running (pid $zavmo_pid) on the simulated PC in $machine"

if [ "$headless" = 0 ]; then
  echo "Log: $log"
  echo "Press Ctrl+C to end the demo."
  wait "$zavmo_pid" || true
  exit 0
fi

# The window is mapped once it shows in the tree; give it a moment to paint.
wait_until 'xwininfo -root -tree 2>/dev/null | grep -q "960x700"' 100 || true
sleep 1

# Saves a screenshot of the whole screen as $shots/$1.png.
shoot() {
  local out=$shots/$1.png
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out"
  echo "Screenshot: $out"
}

shoot 01-start

# --- Later steps of the demo (the set-up on the simulated network) go here.

"$bin/standin-ctl" quit >/dev/null || true
if ! wait_until '! alive' 100; then
  echo "zavmo did not end on the quit broadcast; ending it"
  kill "$zavmo_pid" 2>/dev/null || true
fi
wait "$zavmo_pid" 2>/dev/null && rc=0 || rc=$?
echo "zavmo ended with $rc"
echo "Log: $log"
echo "Screenshots: $shots"
