#!/usr/bin/env bash
# The test command started from a desktop's terminal, and what it says when a
# step fails.
#
# A private Xvfb and a private session bus stand in for the desktop. Started
# with each of the environments a terminal may have, scripts/test runs the fuzz
# stage (two SDL targets, briefly) and, where a stray display could change what
# they see, the normal suite's start-up tests without a display; each run must
# pass, and no test process may join the desktop's session bus.
#
# Then a step that fails: small failing runs, each given to the step runner,
# must end the output with the stage, the test and the line that says what went
# wrong.
#
# Usage: tests/test_command/desktop_session_test.sh
# (scripts/test runs it as its last stage, once the normal and fuzz trees are built.)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/voltarink-desktop-XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=$((failed + 1))
}

# Waits up to 10 s for a line matching $2 in the file $1.
wait_for_line() {
  local _
  for _ in $(seq 100); do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The desktop: an X server, and a session bus in the runtime folder, where a
# systemd user session puts it; a monitor on that bus sees every process that
# joins it.
mkdir -m 700 "$work/runtime"
Xvfb -displayfd 3 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for_line "$work/display" '^[0-9]+$' || { cat "$work/xvfb.log"; echo "FAIL Xvfb did not start"; exit 1; }
display=":$(head -n 1 "$work/display")"
bus="unix:path=$work/runtime/bus"
dbus-daemon --session --nofork --address="$bus" --print-address=3 3>"$work/bus" 2>"$work/bus.log" &
pids+=($!)
wait_for_line "$work/bus" '^unix:' || { cat "$work/bus.log"; echo "FAIL dbus-daemon did not start"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$bus dbus-monitor --session >"$work/monitor.log" 2>&1 &
pids+=($!)
# The monitor's own name is taken from it once it listens.
wait_for_line "$work/monitor.log" 'member=NameLost' || { cat "$work/monitor.log"; echo "FAIL dbus-monitor"; exit 1; }

# name | stages | the environment a terminal gives
cases=(
  # libdbus tries to autolaunch a bus for the display; the failed attempt
  # leaks a buffer that the leak checker reports in every SDL fuzzer.
  "terminal with an X display and no session bus|fuzz|DISPLAY=$display"
  # A desktop session: a display, Wayland, the session bus named and in the
  # runtime folder. The start-up tests without a display would name Wayland.
  "desktop session's terminal|build fuzz|DISPLAY=$display WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR=$work/runtime DBUS_SESSION_BUS_ADDRESS=$bus"
)
# Each says in plain words which display it did not find, or could not reach.
no_display_tests=(
  'Faults/StartFaultTest.ShowsItsMessagesThenRunsOrEndsAsDue/NoDisplay'
  'Faults/StartFaultTest.ShowsItsMessagesThenRunsOrEndsAsDue/DisplayRefuses'
)
fuzz_targets=(fuzz_texture fuzz_segment)

for entry in "${cases[@]}"; do
  IFS='|' read -r name stages environment <<<"$entry"
  read -ra stages <<<"$stages"
  read -ra environment <<<"$environment"
  run=$work/run.log
  status=0
  failed_before=$failed
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS "${environment[@]}" \
    VOLTARINK_TEST_LOGS="$work/logs" \
    VOLTARINK_TESTS="^($(printf '%s\n' "${no_display_tests[@]}" | sed 's/[.]/\\./g' | paste -sd '|'))( |\$)" \
    VOLTARINK_FUZZ_SECONDS=2 VOLTARINK_FUZZ_TARGETS="${fuzz_targets[*]}" \
    "$root/scripts/test" "${stages[@]}" >"$run" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    fail "$name: scripts/test ${stages[*]} ended with $status; its last lines:"
    tail -n 25 "$run" | sed 's/^/    /'
    continue
  fi
  # Each named test and target really ran, and passed.
  if [[ " ${stages[*]} " == *" build "* ]]; then
    for test in "${no_display_tests[@]}"; do
      grep -qE "Test +#[0-9]+: $test .* Passed" "$run" || fail "$name: $test did not pass"
    done
  fi
  for target in "${fuzz_targets[@]}"; do
    grep -q "^ok   $target " "$run" || fail "$name: $target did not run"
  done
  [ $failed != "$failed_before" ] || echo "ok   $name: scripts/test ${stages[*]}"
done
if grep -q 'member=Hello' "$work/monitor.log"; then
  fail "a test process joined the desktop's session bus:"
  grep -A2 'member=Hello' "$work/monitor.log" | sed 's/^/    /'
fi

# A failing step's account: a small suite of made-up tests, a fuzz run and a
# build, each failing with output of its own.
mkdir "$work/suite"
cat >"$work/suite/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(failing NONE)
enable_testing()
# Its output, one line per argument, then its exit status.
function(failing_test name status)
  add_test(NAME ${name} COMMAND sh -c "printf '%s\\n' \"$@\"; exit ${status}" sh ${ARGN})
endfunction()
failing_test(Passes.Quietly 0 "fine")
# A gtest failure: the check and its message, not the summary after it.
failing_test(Sums.AddsTwo 1 "[ RUN      ] Sums.AddsTwo" "sums_test.cpp:12: Failure"
  "Expected equality of these values:" "  Add(2, 2)" "    Which is: 5" "  4"
  "[  FAILED  ] Sums.AddsTwo (0 ms)")
# A sanitizer report after a message that only mentions an error: the report,
# and where in our code it happened.
failing_test(Loader/Texture.Reads/0 1 "voltarink: cannot open x.png (error 2)"
  "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020"
  "READ of size 4 at 0x6020 thread T0"
  "    #0 0x55 in memcpy (/usr/lib/libc.so.6+0x1)"
  "    #1 0x56 in LoadTexture() ${ROOT}/platform/texture.cpp:88:5"
  "SUMMARY: AddressSanitizer: heap-use-after-free")
CMAKE
cmake -S "$work/suite" -B "$work/suite/build" -DROOT="$root" >/dev/null
cat >"$work/fuzz.sh" <<'SMOKE'
echo "ok   fuzz_replay (310 runs)"
echo "FAIL fuzz_segment (exit 1)"
echo "==9==ERROR: LeakSanitizer: detected memory leaks"
echo "SUMMARY: AddressSanitizer: 1032 byte(s) leaked in 1 allocation(s)."
echo "ok   fuzz_packet (900 runs)"
exit 1
SMOKE
cat >"$work/build.sh" <<'BUILD'
echo "[ 40%] Building CXX object game/CMakeFiles/game.dir/rules.cpp.o"
echo "game/rules.cpp:31:9: error: unused variable 'speed' [-Werror=unused-variable]"
echo "make[2]: *** [game/CMakeFiles/game.dir/build.make:76] Error 1"
exit 2
BUILD

# Runs the command as a step of the given kind and title, and checks that the
# output ends with the failure's account, and that the account holds every
# line given on standard input.
check_account() {
  local title=$1 kind=$2 command=$3 output=$work/step.log status=0 line lacking=0
  (
    source "$root/scripts/common.sh"
    VOLTARINK_TEST_LOGS=$work/step-logs
    source "$root/scripts/test_stages.sh"
    STAGE_NAME=build
    # shellcheck disable=SC2086
    run_step sample "$kind" "$title" $command
  ) >"$output" 2>&1 || status=$?
  [ $status -ne 0 ] || fail "$title: the failing step did not end the run"
  [ "$(tail -n 1 "$output")" = "================================================================" ] ||
    fail "$title: the output does not end with the account"
  local account
  account=$(sed -n '/^FAILED stage: /,$p' "$output")
  while IFS= read -r line; do
    grep -qxF -- "$line" <<<"$account" || { fail "$title: the account lacks \"$line\""; lacking=1; }
  done
  if [ $lacking = 1 ]; then
    echo "    its account:"
    sed 's/^/    /' <<<"$account"
  else
    echo "ok   $title: its account"
  fi
}

check_account "Sample suite" ctest "ctest --test-dir $work/suite/build --output-on-failure" <<LINES
FAILED stage: Sample suite (exit 8)
test:        Sums.AddsTwo (Failed)
first error: sums_test.cpp:12: Failure
             Expected equality of these values:
               Add(2, 2)
                 Which is: 5
test:        Loader/Texture.Reads/0 (Failed)
first error: ==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020
             #1 0x56 in LoadTexture() $root/platform/texture.cpp:88:5
these tests again: VOLTARINK_TESTS='^(Sums\.AddsTwo|Loader/Texture\.Reads/0)\$' scripts/test build
LINES
check_account "Sample fuzzers" fuzz "bash $work/fuzz.sh" <<LINES
FAILED stage: Sample fuzzers (exit 1)
test:        fuzz_segment
first error: ==9==ERROR: LeakSanitizer: detected memory leaks
this stage again: scripts/test build
LINES
check_account "Sample build" other "bash $work/build.sh" <<LINES
FAILED stage: Sample build (exit 2)
first error: game/rules.cpp:31:9: error: unused variable 'speed' [-Werror=unused-variable]
LINES
[ $failed -eq 0 ]
