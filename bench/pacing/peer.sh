#!/usr/bin/env bash
# The game beside its closest peer, TuxPuck (Debian's `tuxpuck`: air hockey,
# SDL 1.2, 640 x 480, dirty rectangles), measured in one run, since these
# machines are too noisy for figures from different runs to compare:
#   - processor seconds of the whole game in the first 15 s after it starts,
#     on a first start (empty song cache) and on the start after it;
#   - the settled title and a VS CPU rally (bench/pacing/measure.sh), game and
#     X server apart, and peak resident memory;
#   - TuxPuck's menu and match the same way, when it is installed, and our
#     figures as ratios to its.
# Usage: bench/pacing/peer.sh [seconds] [build dir]
# TuxPuck is measured only when /usr/games/tuxpuck exists; nothing here
# installs it.
set -euo pipefail

seconds=${1:-10}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${2:-$root/build}
work=$(mktemp -d)
trap 'kill "${prog:-}" "${xvfb:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

ticks=$(getconf CLK_TCK)
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
peak_mb() { awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
share() { awk -v b="$1" -v t="$ticks" -v ns="$2" 'BEGIN { printf "%.2f", 100 * b / t / (ns / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

start_x() {
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"
  : >"$work/display"
}

stop() {
  kill -TERM "${prog:-}" 2>/dev/null || true
  wait "${prog:-}" 2>/dev/null || true
  prog=
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}

# Processor use of the program and of the X server over the next $seconds,
# as "program% x%".
span() {
  local p0 x0 start p1 x1 end
  p0=$(cpu_of "$prog"); x0=$(cpu_of "$xvfb"); start=$(date +%s%N)
  sleep "$seconds"
  p1=$(cpu_of "$prog"); x1=$(cpu_of "$xvfb"); end=$(date +%s%N)
  echo "$(share $((p1 - p0)) $((end - start))) $(share $((x1 - x0)) $((end - start)))"
}

press() { xdotool keydown "$1" sleep 0.1 keyup "$1" 2>/dev/null || true; }

# Songs are rendered into this cache on the first start and read from it after.
export XDG_CACHE_HOME="$work/cache"
cmake --install "$build" --prefix "$work/tree" >/dev/null

# The first 15 s of a start, twice: the first renders the songs into the cache.
echo "VOLTARINK, first 15 s of a first start: $("$root/bench/pacing/first_seconds.sh" "$work/tree" "$XDG_CACHE_HOME")"
echo "VOLTARINK, first 15 s of a later start: $("$root/bench/pacing/first_seconds.sh" "$work/tree" "$XDG_CACHE_HOME")"

# measure.sh prints "title: game A % of one core, X server B %, ..." and the same for the rally.
ours=$(VOLTARINK_BENCH_SETTLE=${VOLTARINK_BENCH_SETTLE:-5} "$root/bench/pacing/measure.sh" "$seconds" "$build" both)
echo "$ours"
figure() { echo "$ours" | awk -v scene="$1:" -v field="$2" '$1 == scene { print $field }'; }
title=$(figure title 3); title_x=$(figure title 10)
rally=$(figure rally 3); rally_x=$(figure rally 10)
our_mb=$(echo "$ours" | awk '/peak resident memory/ { print $4 }')

tuxpuck=/usr/games/tuxpuck
if [ ! -x "$tuxpuck" ]; then
  echo "TuxPuck is not installed (apt-get install tuxpuck): no ratios"
  exit 0
fi

start_x
mkdir -p "$work/home"
HOME="$work/home" SDL_AUDIODRIVER=dummy "$tuxpuck" </dev/null >/dev/null 2>&1 &
prog=$!
window=
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name . 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.05
done
# Three clicks about 2.5 s apart pass its introduction to the menu.
for _ in 1 2 3; do
  sleep 2.5
  xdotool mousemove --window "$window" 320 240 click 1 2>/dev/null || true
done
sleep 2
read -r menu menu_x <<<"$(span)"
# Return twice: the menu, then the opponent, and it plays.
press Return; sleep 1; press Return; sleep 2
read -r match match_x <<<"$(span)"
tux_mb=$(peak_mb "$prog")
stop

echo "TuxPuck menu: $menu % (X server $menu_x %); match: $match % (X server $match_x %); peak resident memory $tux_mb MB"
echo "ratios, VOLTARINK to TuxPuck:"
echo "  settled title to menu: $(ratio "$title" "$menu")"
echo "  rally to match: $(ratio "$rally" "$match") (game + X server: $(ratio "$(awk -v a="$rally" -v b="$rally_x" 'BEGIN { print a + b }')" "$(awk -v a="$match" -v b="$match_x" 'BEGIN { print a + b }')"))"
echo "  peak resident memory: $(ratio "$our_mb" "$tux_mb")"
