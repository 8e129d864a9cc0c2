#!/usr/bin/env bash
# The warning box of a real start-up under Xvfb (one effect file missing):
# how soon it shows after its line on standard error, and the processor use
# of the game while it waits for the answer. Polled every 10 ms, so the first
# figure is good to about that.
# Usage: bench/warning_box/measure.sh [seconds] [build dir]
set -euo pipefail

seconds=${1:-10}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${2:-$root/build}
work=$(mktemp -d)
trap 'kill "${game:-}" "${xvfb:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/tree" >/dev/null
rm "$work/tree/game/bin/SE/8.wav"
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
env -u VOLTARINK_MESSAGE_BOX SDL_AUDIODRIVER=dummy "$work/tree/game/bin/voltarink" </dev/null >/dev/null \
  2>"$work/errors" &
game=$!
said= shown= box=
for _ in $(seq 3000); do
  if [ -z "$said" ] && grep -q '^警告: ' "$work/errors"; then said=$(now_ms); fi
  if [ -n "$said" ]; then
    # xdotool's name search cannot match SDL's titles beyond ASCII; its getwindowname prints them.
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      [ "$(xdotool getwindowname "$id")" = 警告 ] && box=$id
    done
    [ -n "$box" ] && { shown=$(now_ms); break; }
  fi
  sleep 0.01
done
[ -n "$shown" ] || { echo "no box appeared"; exit 1; }
echo "line on standard error to the box shown: $((shown - said)) ms"

sleep 1
# The main thread waits in the box; the audio output's own thread goes on
# mixing, so the whole process is given apart.
ticks=$(getconf CLK_TCK)
cpu_of() { awk '{print $14 + $15}' "$1"; }
main0=$(cpu_of "/proc/$game/task/$game/stat"); all0=$(cpu_of "/proc/$game/stat"); start=$(date +%s%N)
sleep "$seconds"
main1=$(cpu_of "/proc/$game/task/$game/stat"); all1=$(cpu_of "/proc/$game/stat"); end=$(date +%s%N)
percent() { awk -v b="$1" -v t="$ticks" -v ns="$((end - start))" 'BEGIN { printf "%.2f %%", 100 * b / t / (ns / 1e9) }'; }
echo "while the box waits: main thread $(percent $((main1 - main0))) of a core, whole game $(percent $((all1 - all0)))"

xdotool key Return
window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^VOLTARINK$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] && xdotool windowfocus --sync "$window" key Escape
status=0
wait "$game" || status=$?
echo "game ended with $status"
