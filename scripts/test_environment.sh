# shellcheck shell=bash
# Sourced by scripts/test and tests/fuzz/smoke.sh: what the tests see of the
# machine they run on.

# Takes the desktop session out of this shell's environment, so that every test
# stage sees what a machine without one shows, whichever terminal started it.
# Nothing the suite checks needs the desktop: the tests that need a display
# start their own Xvfb and name it to the game, and the fuzzers and other
# headless tests need none.
leave_desktop_session() {
  # An inherited display would let a headless test put windows on the desktop,
  # and the game's words when it finds no display name what the terminal had.
  # Wayland's client library tries $XDG_RUNTIME_DIR/wayland-0 even without
  # WAYLAND_DISPLAY, and the desktop's audio servers live there too.
  unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET XDG_RUNTIME_DIR
  # A driver chosen in a profile would take SDL away from the test's Xvfb or
  # its dummy audio.
  unset SDL_VIDEODRIVER SDL_AUDIODRIVER
  # SDL's start-up joins the session bus whenever it can: one named here, one in
  # $XDG_RUNTIME_DIR, or one libdbus autolaunches for any X display, whose failed
  # attempt leaks a buffer inside libdbus that the leak checker reports. An
  # address no D-Bus library can parse ends every attempt before it starts.
  export DBUS_SESSION_BUS_ADDRESS=disabled:
}
