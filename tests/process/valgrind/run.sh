#!/bin/bash
# A whole game under valgrind's memcheck on a private X server: start, a match
# played with xdotool (Enter to start, a serve, some moves), then Esc.
# Passes when memcheck finds no error and no definite leak outside the
# system libraries of system.supp.
#
# Usage: run.sh <installed run-time tree> <source root> [log file]
set -u

stage=${1:?installed run-time tree}
source_root=${2:?source root}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
log=${3:-$work/valgrind.log}
xvfb_pid=
game_pid=

finish() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

# Hang guards only; a loaded machine may be slow.
WINDOW_WAIT=300
SCENE_WAIT=300
GAME_TIMEOUT=900

cp -a "$stage/." "$work/tree/" 2>/dev/null || { mkdir -p "$work/tree" && cp -a "$stage/." "$work/tree/"; }

exec 3> "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")
[ "$display" != ":" ] || { echo "run.sh: Xvfb did not start"; exit 2; }
export DISPLAY=$display

# The software renderer keeps memcheck fast; the dummy audio driver needs no device.
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software VOLTARINK_MESSAGE_BOX=stderr \
    timeout "$GAME_TIMEOUT" valgrind --tool=memcheck --leak-check=full \
        --show-leak-kinds=definite --errors-for-leak-kinds=definite \
        --suppressions="$here/system.supp" --fullpath-after="$source_root/" \
        --num-callers=40 --log-file="$log" \
        "$work/tree/game/bin/voltarink" > /dev/null 2> "$work/stderr" &
game_pid=$!

pixel() {  # one pixel of the window as #RRGGBB
    import -window "$1" -crop 1x1+5+5 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n 1
}
wait_for() {  # wait_for <seconds> <command...>: polls until the command succeeds
    local deadline=$(( $(date +%s) + $1 )); shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        kill -0 "$game_pid" 2>/dev/null || return 1
        sleep 0.5
    done
}
window=
find_window() { window=$(xdotool search --onlyvisible --name '^VOLTARINK$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
title_shown() { [ "$(pixel "$window")" = "#3C187E" ]; }
match_shown() { local p; p=$(pixel "$window"); [ -n "$p" ] && [ "$p" != "#3C187E" ]; }
hold() {  # hold <key> <seconds>: long enough for several slow frames to see it
    xdotool keydown "$1" sleep "$2" keyup "$1"
}

played=no
if wait_for "$WINDOW_WAIT" find_window && wait_for "$SCENE_WAIT" title_shown; then
    xdotool windowfocus --sync "$window"
    hold Return 1.5
    if wait_for "$SCENE_WAIT" match_shown; then
        sleep 3          # the countdown, a round set up
        hold Return 1    # serve, then the slowdown while it is held
        hold Up 1; hold Right 1; hold space 0.5; hold Down 1; hold Left 1
        xdotool mousemove --window "$window" 48 293 mousedown 1 mousemove --window "$window" 60 250 mouseup 1
        hold apostrophe 0.5
        sleep 2
        played=yes
    fi
    xdotool key Escape
fi
wait "$game_pid"
status=$?
game_pid=

echo "run.sh: game exit $status, match played: $played"
[ -s "$work/stderr" ] && sed 's/^/run.sh: stderr: /' "$work/stderr"
grep -E 'definitely lost:|indirectly lost:|possibly lost:|suppressed:|ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== */run.sh: /'
# Every error memcheck still counts, with its stack.
awk '/^==[0-9]+== (Invalid|Conditional|Use of uninit|Mismatched|Source and dest|Syscall param|.*definitely lost in loss record)/ {show=1}
     show && /^==[0-9]+== $/ {show=0; print "----"}
     show {sub(/^==[0-9]+== /, ""); print}' "$log"

# The game's own summary and those of any child a library forks.
errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | awk '{n += $1} END {print n + 0}')
grep -q 'ERROR SUMMARY' "$log" || errors=
if [ "$status" -ne 0 ] || [ "$played" != yes ] || [ "${errors:-1}" -ne 0 ]; then
    echo "run.sh: FAILED (exit $status, played $played, ${errors:-no} memcheck errors)"
    exit 1
fi
echo "run.sh: passed"
