#!/usr/bin/env bash
# Processor use and frame pacing of the title screen under Xvfb, over a fixed
# span of wall time. Usage: bench/pacing/measure.sh [seconds] [build dir]
set -euo pipefail

seconds=${1:-10}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${2:-$root/build}
work=$(mktemp -d)
trap 'kill "${game:-}" "${xvfb:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/tree" >/dev/null
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

SDL_AUDIODRIVER=dummy VOLTARINK_MESSAGE_BOX=stderr VOLTARINK_FRAME_LOG="$work/frames" \
  "$work/tree/game/bin/voltarink" </dev/null >/dev/null 2>&1 &
game=$!
for _ in $(seq 200); do xdotool search --onlyvisible --name '^VOLTARINK$' >/dev/null 2>&1 && break; sleep 0.05; done
sleep 1  # past start-up

ticks=$(getconf CLK_TCK)
cpu_of() { awk '{print $14 + $15}' "/proc/$game/stat"; }
before=$(cpu_of); start=$(date +%s%N)
sleep "$seconds"
after=$(cpu_of); end=$(date +%s%N)
rss_kb=$(awk '/VmHWM/ {print $2}' "/proc/$game/status")

kill -TERM "$game"; wait "$game" || true; game=

busy=$((after - before))
echo "processor use: $(awk -v b="$busy" -v t="$ticks" -v ns=$((end - start)) 'BEGIN { printf "%.1f %% of one core over %.1f s", 100 * b / t / (ns / 1e9), ns / 1e9 }')"
awk 'NR > 1 { print $1 - prev } { prev = $1 }' "$work/frames" | sort -n |
  awk '{ gap[NR] = $1; if ($1 < 16) under++ }
       END { printf "frames: %d intervals, median %d ms, min %d ms, max %d ms, under 16 ms: %d\n",
                    NR, gap[int((NR + 1) / 2)], gap[1], gap[NR], under + 0 }'
echo "start to first frame: $(head -n1 "$work/frames") ms (the clock starts as main begins)"
echo "peak resident memory: $(awk -v kb="$rss_kb" 'BEGIN { printf "%.1f MB", kb / 1024 }')"
