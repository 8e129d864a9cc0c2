#!/usr/bin/env bash
# Whole-game processor time and peak memory over the first 15 s after start
# (the songs' renderings: first start with an empty cache, then the next),
# under Xvfb with the dummy audio driver.
# Usage: first_seconds.sh installed-tree cache-home  (cmake --install build --prefix tree)
set -euo pipefail
tree=$1; cache=$2
work=$(mktemp -d)
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
XDG_CACHE_HOME=$cache SDL_AUDIODRIVER=dummy VOLTARINK_MESSAGE_BOX=stderr "$tree/game/bin/voltarink" </dev/null >/dev/null 2>"$work/err" &
game=$!
sleep 15
ticks=$(getconf CLK_TCK)
cpu=$(awk -v t="$ticks" '{printf "%.2f", ($14 + $15) / t}' /proc/$game/stat)
hwm=$(awk '/VmHWM/ {printf "%.1f", $2 / 1024}' /proc/$game/status)
rss=$(awk '/VmRSS/ {printf "%.1f", $2 / 1024}' /proc/$game/status)
kill -TERM $game; wait $game || true
kill $xvfb; wait $xvfb 2>/dev/null || true
echo "cpu ${cpu}s in 15 s, peak RSS ${hwm} MB, RSS at 15 s ${rss} MB; stderr: $(head -c 300 "$work/err" | tr '\n' ' ')"
rm -rf "$work"
