#!/usr/bin/env bash
# Checks a built Debian package as a packager and as a player would: the
# ecosystem's checkers, an install with apt-get, the game and the toolkit run
# as an unprivileged user with a fresh HOME under a private X server (title
# seen, window icon set, Esc, exit 0, nothing printed, the read-only tree left
# as it was), the toolkit run by root, who may write into the tree, then
# removal, after which nothing of the package may be left.
# Usage: check_package.sh <voltarink_*.deb>   (root, or sudo for apt-get)
set -euo pipefail

deb=$(realpath "$1")
work=$(mktemp -d)
chmod 755 "$work"
xvfb_pid=
installed=0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# A failed check still takes the package off the machine.
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ "$installed" = 1 ] && "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q voltarink >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package check: $*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' voltarink 2>/dev/null | grep -q 'install ok installed'; then
  echo "package check: voltarink is installed on this machine already; left alone, install test skipped"
  exit 0
fi

echo "-- lintian"
# Errors fail; warnings are listed, and explained in packaging/README.md.
status=0
lintian --fail-on error --display-level '>=warning' "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" = 0 ] || fail "lintian found errors"

echo "-- install"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" ||
  { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
installed=1
dpkg -L voltarink | sort >"$work/files"
tree=/usr/lib/games/voltarink
find "$tree" -printf '%p %s %T@\n' | sort >"$work/tree-before"

echo "-- desktop entry and metainfo"
desktop-file-validate /usr/share/applications/voltarink.desktop
appstreamcli validate --no-net --pedantic /usr/share/metainfo/io.github.voltarink.voltarink.metainfo.xml

# A private X server on a free display, as a real window needs.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  grep -q '^[0-9]' "$work/display" && break
  sleep 0.1
done
grep -q '^[0-9]' "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

# The player: nobody, with a fresh HOME and no sound card.
home="$work/home"
mkdir "$home"
chown nobody:nogroup "$home"
as_player() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i HOME="$home" PATH=/usr/games:/usr/bin:/bin DISPLAY="$DISPLAY" SDL_AUDIODRIVER=dummy "$@"
}

echo "-- /usr/games/voltarink as nobody"
# (Outputs go through files: with pipefail, a grep -q that stops reading early fails its pipe.)
as_player /usr/games/voltarink --version >"$work/version"
grep -qx 'voltarink [0-9.]*' "$work/version" || fail "voltarink --version"
as_player /usr/games/voltarink >"$work/game.out" 2>"$work/game.err" &
game_pid=$!
timeout 30 xdotool search --sync --onlyvisible --name '^VOLTARINK$' >"$work/window" ||
  fail "no game window within 30 s"
window=$(head -n 1 "$work/window")
# The title screen: its violet ground and the white title text in its place.
title_seen=0
for _ in $(seq 50); do
  import -window "$window" "$work/title.png" 2>/dev/null || true
  if [ -f "$work/title.png" ] &&
    [ "$(convert "$work/title.png" -crop 420x60+105+50 +repage -fill black +opaque white \
      -format '%[fx:mean>0.02]' info:)" = 1 ] &&
    [ "$(convert "$work/title.png" -format '%[pixel:p{5,470}]' info:)" = 'srgb(60,24,126)' ]; then
    title_seen=1
    break
  fi
  sleep 0.2
done
[ "$title_seen" = 1 ] || fail "the title screen was not seen (last picture: $work/title.png)"
xprop -id "$window" _NET_WM_ICON >"$work/icon" 2>&1 || true
grep -q 'Icon (64 x 64)' "$work/icon" || fail "the window has no 64 x 64 icon: $(head -c 200 "$work/icon")"
xdotool key Escape
status=0
timeout 20 tail --pid="$game_pid" -f /dev/null || fail "the game did not end after Esc"
wait "$game_pid" || status=$?
[ "$status" = 0 ] || fail "the game ended with $status; stderr: $(cat "$work/game.err")"
[ ! -s "$work/game.err" ] || fail "the game printed on stderr: $(cat "$work/game.err")"
[ ! -s "$work/game.out" ] || fail "the game printed on stdout: $(cat "$work/game.out")"

echo "-- /usr/games/voltarink-toolkit as nobody"
as_player /usr/games/voltarink-toolkit --version >"$work/version"
grep -qx 'voltarink-toolkit [0-9.]*' "$work/version" || fail "voltarink-toolkit --version"
# Through a pipe: the toolkit rewinds its standard output, which on a file
# would write over what it printed first.
status=0
printf 'all.xls 1 2\n' | as_player timeout 60 /usr/games/voltarink-toolkit 2>"$work/toolkit.err" |
  cat >"$work/toolkit.out" || status=$?
[ "$status" = 0 ] || fail "the toolkit ended with $status"
grep -q '^argc = 1,argv = all.xls$' "$work/toolkit.out" || fail "the toolkit did not take its argument list"
grep -q 'ソート終わり' "$work/toolkit.out" || fail "the toolkit did not run to its end"
[ ! -s "$work/toolkit.err" ] || fail "the toolkit printed on stderr: $(cat "$work/toolkit.err")"

find "$tree" -printf '%p %s %T@\n' | sort >"$work/tree-after"
diff "$work/tree-before" "$work/tree-after" >&2 || fail "the runs changed the installed tree"

echo "-- the toolkit run by root, who may write in the tree"
# Its work files must not outlive the package.
printf 'all.xls 1 2\n' | timeout 60 /usr/games/voltarink-toolkit 2>/dev/null | cat >/dev/null || true
find "$tree" -printf '%p %s %T@\n' | sort >"$work/tree-after"
! diff -q "$work/tree-before" "$work/tree-after" >/dev/null || fail "root's toolkit run wrote nothing: nothing to clean"

echo "-- remove"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q voltarink >"$work/apt.log" ||
  { cat "$work/apt.log" >&2; fail "apt-get purge failed"; }
installed=0
! dpkg -L voltarink >/dev/null 2>&1 || fail "dpkg still lists the package's files"
# What is left of the package's list may only be folders that other packages own.
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
  fail "left behind: $path"
done <"$work/files"
[ ! -e "$tree" ] || fail "left behind: $tree"
echo "package check: passed"
