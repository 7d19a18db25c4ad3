#!/usr/bin/env bash
# Builds the program and runs its first-time set-up on a simulated home
# network: a fresh simulated PC (Windows 7, one WLAN adapter), a factory-new
# router (simulator on 127.0.0.2:5000, WiFi "tamrix_new") and a plain HTTP
# server on loopback playing the internet host and the update server.
# With a display the window opens there; walk the set-up with the mouse and
# end the demo with Ctrl+C. Without one it runs under a private Xvfb, walks
# the set-up itself by clicking the pages' buttons, saves a screenshot at
# each step and ends the program through the machine's quit broadcast.
#   BUILD_DIR   build folder (default: build-demo)
#   DEMO_DIR    folder for the machine, the logs and the screenshots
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
export PATH=$bin:$PATH
export XDG_RUNTIME_DIR=$demo/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
log=$machine/Users/User/AppData/Local/Temp/zavmo.log

router=127.0.0.2
router_mac=A0B1C2D3E4F5

# --- The PC: Windows 7, an administrator, one WLAN adapter, service running,
# and the program's publisher trusted, as its installer registers it.
# The router simulator adds its own WiFi network to the world. Joining a
# network takes a couple of seconds, as on a real PC.
(
  umask 077
  cat >"$machine/world.json" <<'EOF'
{
  "windows": {"major": 6, "minor": 1, "build": 7601, "versionError": 0},
  "user": {"admin": true},
  "elevation": {"answer": "accept"},
  "trust": {"publishers": ["333dc902af30e4bc2993a3fa55e4276c1dc0eb81148bf96708f0fd1654705049"]},
  "wlan": {
    "service": {"state": "running", "disabled": false},
    "radio": true,
    "interfaces": [
      {"guid": "{6B2F4E1A-93C7-4D58-A0E2-5F17C3B9D864}", "description": "Simulated Wireless Network Adapter"}
    ],
    "networks": [],
    "profiles": [],
    "connect": {"outcome": "success", "delayMs": 2500}
  }
}
EOF
)

started=()
zavmo_pid=""
xvfb_pid=""
alive() { [ -n "$zavmo_pid" ] && kill -0 "$zavmo_pid" 2>/dev/null; }

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_until() {
  local tries=$2
  while ! eval "$1"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

finish() {
  # The program first gets the machine's quit broadcast, so it saves its settings.
  if alive; then
    "$bin/standin-ctl" quit >/dev/null 2>&1 || true
    wait_until '! alive' 100 || kill "$zavmo_pid" 2>/dev/null || true
  fi
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

# Starts a simulator ($1: name, rest: command) and waits for its ready line.
start_sim() {
  local name=$1
  shift
  "$@" >"$demo/$name.out" 2>"$demo/$name.err" &
  local pid=$!
  started+=("$pid")
  if ! wait_until "grep -q '\"ready\":true' '$demo/$name.out' || ! kill -0 $pid 2>/dev/null" 100 ||
    ! grep -q '"ready":true' "$demo/$name.out"; then
    echo "$name did not start:"
    cat "$demo/$name.out" "$demo/$name.err"
    exit 1
  fi
}

# --- The home network. The router takes a few seconds to detect how it
# reaches the internet, as a real one does. The HTTP server answers every path (the internet
# check only needs an answer); the update server has no manifest to offer.
start_sim httpsim "$bin/zavmo-httpsim" --listen 127.0.0.1:0 --record "$demo/http-requests.jsonl" \
  --rule '{"path":"*","contentType":"text/plain","body":"online"}' \
  --rule '{"path":"/k7045/cn/*","status":404}'
http=$(sed -n 's/.*"listen":\["\([0-9.]*:[0-9]*\)"\].*/\1/p' "$demo/httpsim.out")

start_sim routersim "$bin/zavmo-routersim" --record "$demo/router-requests.jsonl" \
  --router "{\"address\":\"$router\",\"mac\":\"$router_mac\",\"ssid\":\"tamrix_new\",\"wanDetect\":\"DHCP\"}" \
  --fault '{"action":"SetSmartWizardDetection","kind":"delay","ms":4000,"count":-1}'
routerctl() { "$bin/zavmo-routersim" ctl "$machine/.objects/routersim.ctl" "$@"; }

# --- Settings: every host the program may contact is a loopback address.
mkdir -p "$machine/Users/Public"
cat >"$machine/Users/Public/TamrixConfig.ini" <<EOF
[Config]
RouterHostName=$router:5000
UpdateHost=$http
InternetCheckHost=$http
EOF

echo "Router simulator: $router:5000 (WiFi \"tamrix_new\", MAC $router_mac); HTTP server: $http"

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

if ! wait_until '! alive || grep -q "main window shown" "$log" 2>/dev/null' 600 || ! alive; then
  echo "zavmo did not show its window; its log ($log):"
  cat "$log" 2>/dev/null || true
  cat "$demo/zavmo.out"
  exit 1
fi
echo "zavmo is running (pid $zavmo_pid) on the simulated PC in $machine"

if [ "$headless" = 0 ]; then
  echo "Walk the set-up in the window. Log: $log"
  echo "Press Ctrl+C to end the demo."
  wait "$zavmo_pid" || true
  zavmo_pid=""
  exit 0
fi

# --- Without a display: the demo walks the set-up itself.

fail() {
  echo "Demo step failed: $1"
  shoot failed || true
  echo "Last lines of the log ($log):"
  tail -n 30 "$log" 2>/dev/null || true
  exit 1
}

# Saves a screenshot of the whole screen as $shots/$1.png.
shoot() {
  local out=$shots/$1.png
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out"
  echo "Screenshot: $out"
}

# How often the log holds the line $1 so far.
seen() { grep -cF -- "$1" "$log" 2>/dev/null || true; }

# Waits up to $2 seconds until the log holds the line $1 more than $3 times.
await() {
  local line=$1 secs=$2 before=${3:-0}
  wait_until "! alive || [ \"\$(seen \"\$line\")\" -gt $before ]" $((secs * 10)) && alive
}

# The window: without a window manager its geometry is what Qt asked for.
# Popups are 600 by 300, centred in it.
wx=0 wy=0 ww=0 wh=0
locate_window() {
  local id geo
  for id in $(xdotool search --onlyvisible --pid "$zavmo_pid" 2>/dev/null); do
    geo=$(xdotool getwindowgeometry --shell "$id") || continue
    eval "$(echo "$geo" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    if [ "$WIDTH" -ge 600 ] && [ "$HEIGHT" -ge 300 ]; then
      wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
      return 0
    fi
  done
  return 1
}

# Clicks at ($1, $2) of the popup page (the forms' coordinates).
click() {
  xdotool mousemove $((wx + (ww - 600) / 2 + $1)) $((wy + (wh - 300) / 2 + $2)) sleep 0.1 click 1
  sleep 0.4
}

# Clicks into the field at ($1, $2) of the popup and types $3 over its text.
type_into() {
  click "$1" "$2"
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 -- "$3"
}

# Button centres, from the forms' geometry.
yes_button="245 236"     # NewRouterConfirm yesButton, WlanSetupGuide nowButton, RouterWlanSecurity okButton
next_button="485 236"    # RouterSetupWelcome nextButton
ok_button="300 236"      # RouterSetupComplete okButton
password1="300 126"      # RouterWlanSecurity passwordEdit1
password2="300 176"      # RouterWlanSecurity passwordEdit2
wifi_password=plum-orchard-42

wait_until 'locate_window' 100 || fail "the window did not show"
sleep 1
shoot 01-new-router-confirm

# Yes on the start-up question, then Next on the welcome page; the welcome
# page has nothing where Yes was, so the pair is repeated until the search runs.
for try in 1 2 3 4 5; do
  click $yes_button
  [ "$try" = 1 ] && shoot 02-setup-welcome
  click $next_button
  await "searchSsid result" 3 && break
done
[ "$(seen "searchSsid result")" -gt 0 ] || fail "the WLAN search did not start"
echo "Joining the router's WiFi, finding the router and renaming its WiFi..."
sleep 0.5
shoot 03-router-setup-detect
await "changeWifiName result" 60 || fail "the WiFi was not renamed"

echo "Detecting the router's internet connection..."
await "SetSmartWizardDetection start" 120 || fail "the WAN detection did not start"
sleep 0.5
shoot 04-router-wan-detect
await "SetSmartWizardDetection result" 60 || fail "the WAN detection did not answer"

echo "Saving the WAN settings and restarting the router (this takes a minute)..."
await "Delay for restart" 60 || fail "the router was not restarted"
sleep 0.3
shoot 05-wan-save

await "checkInternet result: 0" 180 || fail "the internet check did not pass"
sleep 1
shoot 06-wlan-setup-guide

# "Set it now", then the password twice and OK (OK sits where "now" was).
before=$(seen "Now call changeRouterWifiPassword")
reconnects=$(seen "reconnect OK!")
for try in 1 2 3 4 5; do
  click $yes_button
  type_into $password1 "$wifi_password"
  type_into $password2 "$wifi_password"
  [ "$try" = 1 ] && shoot 07-router-wlan-security
  click $yes_button
  await "Now call changeRouterWifiPassword" 3 "$before" && break
done
[ "$(seen "Now call changeRouterWifiPassword")" -gt "$before" ] || fail "the WiFi password was not taken"
sleep 0.3
shoot 08-router-wlan-save

echo "Securing the WiFi and reconnecting the PC..."
await "changeRouterWifiPassword result: 0" 60 || fail "the WiFi was not secured"
await "reconnect OK!" 120 "$reconnects" || fail "the PC did not join the secured WiFi"
sleep 1
shoot 09-router-setup-complete

before=$(seen "checkResult true")
for try in 1 2 3 4 5; do
  click $ok_button
  await "checkResult true" 3 "$before" && break
done
[ "$(seen "checkResult true")" -gt "$before" ] || fail "normal operation did not begin"
sleep 1.5
shoot 10-main-frame

name=$(routerctl get "$router" | python3 -c 'import json,sys; r=json.load(sys.stdin)["router"]; print(r["ssid"], r["security"])')
echo "The router's WiFi is now: $name"
"$bin/standin-ctl" wlan | grep -E '^connection' || true
grep -E '^(RouterMac|WlanProfileName)=' "$machine/Users/Public/TamrixConfig.ini" || true

"$bin/standin-ctl" quit >/dev/null || true
if ! wait_until '! alive' 100; then
  echo "zavmo did not end on the quit broadcast; ending it"
  kill "$zavmo_pid" 2>/dev/null || true
fi
wait "$zavmo_pid" 2>/dev/null && rc=0 || rc=$?
zavmo_pid=""
echo "zavmo ended with $rc"
echo "Log: $log"
echo "Router requests: $demo/router-requests.jsonl"
echo "Screenshots: $shots"
