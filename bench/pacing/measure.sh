#!/usr/bin/env bash
# Processor use of the game and, apart, of the X server, frame pacing, peak
# memory and start-up time of the real game under Xvfb, as a user sees it:
# the title screen, then a VS CPU rally started and served with xdotool, each
# over a fixed span of wall time.
# Usage: bench/pacing/measure.sh [seconds] [build dir] [title|rally|both]
# VOLTARINK_BENCH_AUDIO=none measures without any sound (no audio device),
# to tell the drawing's share from the music's. VOLTARINK_BENCH_FULLSCREEN=1
# runs the game with --fullscreen on a 1920 x 1080 screen under a window
# manager (openbox), which full screen needs. VOLTARINK_BENCH_SETTLE sets the
# seconds waited after the window shows (1 by default). Each scene's line is
# followed by one line per thread of the game (name, id, share of a core):
# SDLAudioP… is SDL's audio thread, where the mixing runs.
set -euo pipefail

seconds=${1:-10}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${2:-$root/build}
scenes=${3:-both}
work=$(mktemp -d)
trap 'kill "${game:-}" "${wm:-}" "${xvfb:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/tree" >/dev/null
screen=1024x768x24
game_args=()
if [ "${VOLTARINK_BENCH_FULLSCREEN:-0}" = 1 ]; then
  screen=1920x1080x24
  game_args=(--fullscreen)
fi
Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
if [ ${#game_args[@]} -gt 0 ]; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
fi

SDL_AUDIODRIVER=${VOLTARINK_BENCH_AUDIO:-dummy} VOLTARINK_MESSAGE_BOX=stderr VOLTARINK_FRAME_LOG="$work/frames" \
  "$work/tree/game/bin/voltarink" "${game_args[@]}" </dev/null >/dev/null 2>&1 &
game=$!
window=
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name '^VOLTARINK$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.05
done
# Past start-up; VOLTARINK_BENCH_SETTLE=5 also lets the music's one-time
# rendering finish, for the steady state.
sleep "${VOLTARINK_BENCH_SETTLE:-1}"

ticks=$(getconf CLK_TCK)
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
percent() { awk -v b="$1" -v t="$ticks" -v ns="$2" 'BEGIN { printf "%.1f %%", 100 * b / t / (ns / 1e9) }'; }

# Each thread of a process: its id, its name and its processor ticks so far.
# The name (comm) may hold spaces, so the ticks are counted from the end of it.
threads_of() {
  local task
  for task in /proc/"$1"/task/*; do
    printf '%s\t%s\t%s\t%s\n' "${task##*/}" "$(cat "$task/comm" 2>/dev/null)" \
      "$(sed 's/.*) //' "$task/stat" 2>/dev/null | awk '{print $12 + $13}')" \
      "$(awk '{print $1}' "$task/schedstat" 2>/dev/null)"
  done
}
# One line per thread alive at both ends of a span: its share of a core, from
# the ticks of stat (1/CLK_TCK s each: 0.1 % over 10 s is one tick) and, finer,
# from the nanoseconds of schedstat.
thread_figures() {
  awk -F '\t' -v t="$ticks" -v ns="$3" 'NR == FNR { before[$1] = $3; beforeNs[$1] = $4; next }
    ($1 in before) && $3 != "" { printf "  thread %-16s %-8s %.2f %% (schedstat %.3f %%)\n", $2, $1,
                                        100 * ($3 - before[$1]) / t / (ns / 1e9), 100 * ($4 - beforeNs[$1]) / ns }' \
    "$1" "$2"
}

# A key as a keyboard sends it (X's test extension), held for a few frames.
press() { xdotool keydown "$1" sleep 0.1 keyup "$1" 2>/dev/null || true; }

# Processor use of the game and of the X server over the next $seconds.
measure() {
  local label=$1 game0 x0 start game1 x1 end
  threads_of "$game" >"$work/threads0"
  game0=$(cpu_of "$game"); x0=$(cpu_of "$xvfb"); start=$(date +%s%N)
  if [ "$label" = rally ]; then
    # Served again every 3 s: in VS CPU the right side's serve key serves
    # for the computer after it has scored.
    for _ in $(seq $((seconds / 3 + 1))); do
      press Return; press apostrophe
      sleep "$(awk -v s="$seconds" 'BEGIN { print (s < 3 ? s : 3) }')"
      [ $(( ($(date +%s%N) - start) / 1000000000 )) -ge "$seconds" ] && break
    done
  else
    sleep "$seconds"
  fi
  game1=$(cpu_of "$game"); x1=$(cpu_of "$xvfb"); end=$(date +%s%N)
  threads_of "$game" >"$work/threads1"
  echo "$label: game $(percent $((game1 - game0)) $((end - start))) of one core, X server $(percent $((x1 - x0)) $((end - start))), over $(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e9 }') s"
  thread_figures "$work/threads0" "$work/threads1" $((end - start))
}

[ "$scenes" = rally ] || measure title
if [ "$scenes" != title ]; then
  # VS CPU is the menu's first entry: Enter starts it, and after the
  # countdown Enter serves.
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  press Return
  sleep 2
  press Return
  sleep 0.5
  measure rally
fi
rss_kb=$(awk '/VmHWM/ {print $2}' "/proc/$game/status")

kill -TERM "$game"; wait "$game" || true; game=

awk 'NR > 1 { print $1 - prev } { prev = $1 }' "$work/frames" | sort -n |
  awk '{ gap[NR] = $1; sum += $1; if ($1 < 16) under++ }
       END { printf "frames: %d intervals, median %d ms, mean %.2f ms, min %d ms, max %d ms, under 16 ms: %d\n",
                    NR, gap[int((NR + 1) / 2)], sum / NR, gap[1], gap[NR], under + 0 }'
echo "start to first frame: $(head -n1 "$work/frames") ms (the clock starts as main begins)"
echo "peak resident memory: $(awk -v kb="$rss_kb" 'BEGIN { printf "%.1f MB", kb / 1024 }')"
