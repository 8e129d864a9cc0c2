#!/bin/bash
# Plays a whole VS CPU match and a whole VS 2P match in the real game window
# on a private X server, from the title to the winner banner and back to the
# title, then ends the game with Esc. Slow (a few minutes) and driven by
# screenshots, so it is not part of ctest.
#
#   bench/playthrough/playthrough.sh <installed tree> [screenshot folder]
#
# The installed tree is what `cmake --install <build> --prefix <tree>` lays out.
set -u

tree=${1:?usage: playthrough.sh <installed tree> [screenshot folder]}
shots=${2:-$(mktemp -d /tmp/voltarink-play.XXXXXX)}
game_dir="$tree/game/bin"
[ -x "$game_dir/voltarink" ] || { echo "no game in $game_dir" >&2; exit 2; }
mkdir -p "$shots"
MAGICK=/usr/bin          # Debian's ImageMagick, not another import/convert on PATH
MATCH_TIMEOUT=600        # seconds a match may take before the run is failed

# Xvfb picks a free display number and writes it once it accepts clients.
number_file=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null
    rm -f "$number_file"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
display=":$(head -n 1 "$number_file")"
[ "$display" != ":" ] || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=$display

(cd "$game_dir" && SDL_AUDIODRIVER=dummy VOLTARINK_MESSAGE_BOX=stderr exec ./voltarink) \
    2>"$shots/game.stderr" &
game_pid=$!

window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^VOLTARINK$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no game window" >&2; exit 1; }
xdotool windowfocus --sync "$window"

shot() {  # shot <name>: a screenshot of the game's 640 x 480 client area, named by time
    local file
    file="$shots/$(date +%H%M%S.%N)-$1.png"
    "$MAGICK/import" -window "$window" "$file"
    echo "$file"
}
# Holds a key for a few frames: the game polls the keyboard's state once a frame.
press() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; }
is_title() {  # the title's purple where the match draws its red half
    [ "$("$MAGICK/convert" "$1" -format '%[pixel:p{150,200}]' info:)" = "srgb(60,24,126)" ]
}
has_banner() {  # a wide patch of the banner's yellow left of the centre line
    local share
    share=$("$MAGICK/convert" "$1" -crop 140x70+140+230 +repage \
            -fx '(r>0.8&&g>0.7&&b<0.35)?1:0' -format '%[fx:mean]' info:)
    awk -v s="$share" 'BEGIN { exit !(s > 0.1) }'
}
table_still() {  # the table area is the same in two shots taken 0.2 s apart
    local diff
    diff=$("$MAGICK/compare" -metric AE -crop 640x332+0+124 "$1" "$2" null: 2>&1)
    [ "${diff%% *}" = "0" ]
}

# play_match <Up|Down> <name>: chooses an entry, starts, serves whenever the
# table stands still, and waits for the banner and then the title.
play_match() {
    local entry=$1 name=$2 start now a b banner="" round=0
    press "$entry"
    sleep 0.2
    press Return
    sleep 1.5
    a=$(shot "$name-first-round")
    is_title "$a" && { echo "$name: the match did not start" >&2; return 1; }
    start=$(date +%s)
    while :; do
        now=$(date +%s)
        [ $((now - start)) -lt $MATCH_TIMEOUT ] || { echo "$name: timed out" >&2; return 1; }
        a=$(shot "$name")
        sleep 0.2
        b=$(shot "$name")
        if [ -z "$banner" ] && has_banner "$b"; then
            banner=$b
            echo "$name: banner after $((now - start)) s: $banner"
        elif [ -n "$banner" ] && is_title "$b"; then
            echo "$name: back at the title after $((now - start)) s: $b"
            return 0
        elif [ -z "$banner" ] && table_still "$a" "$b"; then
            # Serve wait or goal pause: serve for whichever side holds the puck.
            press Return
            press apostrophe
        fi
        rm -f "$a"
        round=$((round + 1))
        # Every twentieth look is kept, with the banner and the title.
        [ $((round % 20)) -eq 0 ] || [ "$b" = "$banner" ] || rm -f "$b"
        sleep 0.5
    done
}

status=0
play_match Up vs-cpu || status=1
[ $status -eq 0 ] && { play_match Down vs-2p || status=1; }
press Escape
for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
wait "$game_pid"
exit_code=$?
game_pid=""
echo "game exit code: $exit_code; screenshots in $shots"
[ $exit_code -eq 0 ] || status=1
exit $status
