#!/usr/bin/env bash
# Builds the program and runs its first-time set-up on a simulated home
# network: a fresh simulated PC (Windows 7, one WLAN adapter), a factory-new
# router (simulator on 127.0.0.2:5000, WiFi "tamrix_new") and a plain HTTP
# server on loopback playing the internet host and the update server.
# The machine and the road are those of tests/e2e/roads/wifi-dhcp-password.road,
# which tools/road.py sets up and walks, as the end-to-end tests do.
# With a display the window opens there; walk the set-up with the mouse and
# end the demo with Ctrl+C. Without one it runs under a private Xvfb, walks
# the road itself with real clicks and keys (xdotool), saves a screenshot at
# each step and ends the program through the machine's quit broadcast.
#   --screenshots  also refresh the README's pictures in docs/ (headless)
#   BUILD_DIR   build folder (default: build-demo)
#   DEMO_DIR    folder for the machine, the logs and the screenshots
#               (default: a new folder under /tmp)
#   JOBS        parallel build jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
screenshots=0
for a in "$@"; do
  case $a in
    --screenshots) screenshots=1 ;;
    *) echo "usage: tools/demo.sh [--screenshots]" >&2; exit 2 ;;
  esac
done
road=tests/e2e/roads/wifi-dhcp-password.road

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
export XDG_RUNTIME_DIR=$demo/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
log=$machine/Users/User/AppData/Local/Temp/zavmo.log

xvfb_pid=""
finish() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

echo "Router simulator: 127.0.0.2:5000 (WiFi \"tamrix_new\"); HTTP server on 127.0.0.1"

headless=0
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  headless=1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$demo/display" 2>"$demo/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$demo/display" ] && break
    sleep 0.1
  done
  [ -s "$demo/display" ] || { echo "Xvfb did not start:"; cat "$demo/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$demo/display")"
fi
export QT_QPA_PLATFORM=xcb

walk=(python3 tools/road.py "$road" --root "$machine" --bin "$bin" --first-address 127.0.0.2)
if [ "$headless" = 0 ]; then
  echo "Walk the set-up in the window. Log: $log"
  echo "Press Ctrl+C to end the demo."
  "${walk[@]}" --interactive || true
  exit 0
fi

# --- Without a display: the demo walks the road itself.
extra=()
[ "$screenshots" = 1 ] && extra=(--docs docs)
if ! "${walk[@]}" --shots "$shots" "${extra[@]}"; then
  echo "The demo's walk failed. Last lines of the log ($log):"
  tail -n 30 "$log" 2>/dev/null || true
  exit 1
fi

name=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["routers"][0]; print(r["ssid"], r["security"])' \
  "$machine/routers.json")
echo "The router's WiFi is now: $name"
grep -E '^(RouterMac|WlanProfileName)=' "$machine/Users/Public/TamrixConfig.ini" || true
echo "zavmo ended with $(cat "$machine/zavmo.exit")"
echo "Log: $log"
echo "Router requests: $machine/router.jsonl"
echo "Screenshots: $shots"
[ "$screenshots" = 0 ] || echo "README pictures: docs/"
