#!/usr/bin/env bash
# What the station's window costs: the demo's chain (f4sim fly -> tarvex -> mondrel with the example
# configuration, its virtual boards and the virtual EPIC card, --poll 50) with two stations on the
# one server, started together under one Xvfb: one shows its window, the other runs --headless.
# Both run for the same seconds; each one's CPU time (user + system, from /proc/PID/stat) over
# those seconds is printed with the ratio window / headless against the 3x target.
#
# Usage: bench/station/window_cpu.sh [SECONDS] [BIN_DIR]
#   SECONDS  measured seconds after a 2 s warm-up (default 20)
#   BIN_DIR  where f4sim, tarvex and mondrel are (default build/release/bin)
# WINDOW_CPU_ARGS adds arguments to the windowed station only (e.g. --panel).
# Exit status 1 when the ratio is above the target, 2 when the chain did not run.
set -euo pipefail
if [ -z "${WINDOW_CPU_XVFB:-}" ]; then
  # Run again inside one X server shared by both stations.
  export WINDOW_CPU_XVFB=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
bin=${2:-$root/build/release/bin}
target=3
warmup=2
for p in f4sim tarvex mondrel; do
  [ -x "$bin/$p" ] || { echo "window_cpu: $bin/$p is missing (build Release first)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/window-cpu.XXXXXX")
chmod 700 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free port from the kernel: bind 0 and read it back.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
area="WindowCpu$$"
awk -v port="$port" '{ if (prev ~ /^\[TCPIP-PORT\]/) { sub(/^[0-9]+/, port) } print; prev = $0 }' \
  "$root/examples/Mondrel.cfg" > "$work/Mondrel.cfg"

XDG_RUNTIME_DIR="$work" "$bin/f4sim" fly --loop --area "$area" > "$work/f4sim.out" 2>&1 &
pids+=($!)
mkdir -m 700 "$work/tarvex"
XDG_RUNTIME_DIR="$work/tarvex" "$bin/tarvex" --headless --listen --port "$port" --area "$area" \
  --interval 20 > "$work/tarvex.out" 2>&1 &
tarvex=$!
pids+=($tarvex)
for ((i = 0; i < 100; i++)); do
  grep -q '^Listening on' "$work/tarvex.out" && break
  kill -0 "$tarvex" 2>/dev/null || break
  sleep 0.1
done
grep -q '^Listening on' "$work/tarvex.out" || { echo "window_cpu: tarvex did not listen" >&2; cat "$work/tarvex.out" >&2; exit 2; }

boards="PhidgetLED@101,PhidgetLED@102,PhidgetInterfaceKit@201,PhidgetTextLED@301,PhidgetTextLED@302"
boards+=",PhidgetTextLCD@401,PhidgetTextLCD@402,PhidgetServo:4@501,PhidgetServo:4@502,PhidgetServo:1@601"
# Each station has its own runtime folder: the single-instance lock is kept there.
start_station() {  # name, extra arguments...
  local name=$1; shift
  mkdir -m 700 "$work/$name"
  XDG_RUNTIME_DIR="$work/$name" EPICIO_LOG="$work/$name/epic.log" "$bin/mondrel" \
    --config "$work/Mondrel.cfg" --devices "$boards" --device-log "$work/$name/devices.log" \
    --open-epic --reconnect 1 --poll 50 "$@" > "$work/$name.out" 2>&1 &
  pids+=($!)
  echo $! > "$work/$name.pid"
}
# shellcheck disable=SC2086
start_station window ${WINDOW_CPU_ARGS:-}
start_station headless --headless
window=$(cat "$work/window.pid")
headless=$(cat "$work/headless.pid")

# utime + stime in clock ticks (fields 14 and 15; the name in field 2 has no spaces here).
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
alive() { kill -0 "$window" 2>/dev/null && kill -0 "$headless" 2>/dev/null; }

sleep "$warmup"
alive || { echo "window_cpu: a station ended early" >&2; tail -n 5 "$work"/*.out >&2; exit 2; }
w0=$(cpu "$window"); h0=$(cpu "$headless")
sleep "$seconds"
alive || { echo "window_cpu: a station ended early" >&2; tail -n 5 "$work"/*.out >&2; exit 2; }
w1=$(cpu "$window"); h1=$(cpu "$headless")
# Both stations must have flown: their device logs grow only while polls write changing values.
for name in window headless; do
  [ -s "$work/$name/devices.log" ] || { echo "window_cpu: the $name station wrote nothing to its boards" >&2; exit 2; }
done

hz=$(getconf CLK_TCK)
awk -v w="$((w1 - w0))" -v h="$((h1 - h0))" -v hz="$hz" -v s="$seconds" -v t="$target" 'BEGIN {
  ws = w / hz; hs = h / hz
  printf "window_cpu: %d s at --poll 50 under Xvfb\n", s
  printf "  with the window: %.2f s CPU (%.1f%% of a core)\n", ws, 100 * ws / s
  printf "  headless:        %.2f s CPU (%.1f%% of a core)\n", hs, 100 * hs / s
  if (h == 0) { print "  ratio: headless used less than one clock tick; run longer"; exit 2 }
  r = w / h
  printf "  ratio window/headless: %.2fx (target at most %gx: %s)\n", r, t, (r <= t ? "met" : "NOT met")
  exit (r <= t ? 0 : 1)
}'
