#!/usr/bin/env bash
# Runs the built test suite on the machine's own network with every connect
# and send traced, and lists each one that names an address outside
# 127.0.0.0/8 (local sockets, netlink and dissolving a UDP peer are fine).
# Exits 1 when there is one, else with ctest's status.
#   BUILD_DIR    build folder (default: build), built beforehand
#   TEST_LABELS  a ctest label regex to trace only some layers
#   JOBS         parallel jobs (default: 6)
#   TRACE_FILE   where the trace goes (default: a file under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
trace=${TRACE_FILE:-$(mktemp /tmp/zavmo-net-trace.XXXXXX)}
args=(--test-dir "$build" -j "${JOBS:-6}" --timeout 600)
[ -n "${TEST_LABELS:-}" ] && args+=(-L "$TEST_LABELS")
status=0
strace -f -qq --seccomp-bpf -e signal=none -e trace=connect,sendto,sendmsg,sendmmsg -o "$trace" \
  ctest "${args[@]}" >"$trace.ctest" 2>&1 || status=$?
tail -n 3 "$trace.ctest"
# Every socket address in the trace, one "family address" a line.
addresses=$(grep -oE 'sa_family=AF_[A-Z0-9]+(, sin6?_port=htons\([0-9]+\)(, sin6_flowinfo=htonl\([0-9]+\))?, (sin_addr=inet_addr\("[^"]*"\)|inet_pton\(AF_INET6, "[^"]*"))?' "$trace" \
  | sed -E 's/^sa_family=(AF_[A-Z0-9]+).*"([^"]*)".*$/\1 \2/; s/^sa_family=(AF_[A-Z0-9]+)$/\1/' || true)
echo "$addresses" | sed '/^$/d' | awk '{print $1}' | sort | uniq -c | sed 's/^/  /'
escapes=$(echo "$addresses" | sed '/^$/d' | grep -vE '^(AF_UNIX|AF_NETLINK|AF_UNSPEC)$|^AF_INET 127\.|^AF_INET6 (::1|::ffff:127\.[0-9.]+)$' || true)
if [ -n "$escapes" ]; then
  echo "addresses outside loopback (trace: $trace):"
  echo "$escapes" | sort | uniq -c
  exit 1
fi
echo "no connect or send outside 127.0.0.0/8 (trace: $trace)"
exit "$status"
