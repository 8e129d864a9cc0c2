# shellcheck shell=bash
# Sourced by scripts/test: runs each step of a stage with its output on the
# terminal and in a log of its own, and when a step fails, ends the whole output
# with what to read first (the stage, the failing tests, the line in each that
# says what went wrong), so that nobody has to search thousands of lines of
# build and test output for it.

STAGE_LOGS=${VOLTARINK_TEST_LOGS:-$BUILD_DIR-logs}
STAGE_NAME=${STAGE_NAME:-}
STEP_TIMES=()

# The kinds of line that say what went wrong, most telling first: the first
# kind found in a test's output is the one shown. A sanitizer's report is the
# cause of whatever failed after it; a gtest failure names the check; then the
# compiler's and CMake's errors, then anything that calls itself a failure.
TELLING_PATTERNS=(
  'ERROR: [A-Za-z]*Sanitizer|runtime error:|ERROR: libFuzzer|fuzz check failed'
  ': Failure$'
  '(fatal )?error:|CMake Error|undefined reference'
  '^FAIL|FAILED|[Aa]ssertion .*failed|terminate called|Segmentation fault|ERROR SUMMARY: [1-9]|not ok'
  '[Ee]rror|ERROR'
)

# Prints the telling lines of a file of output: the first line of the most
# telling kind found in it with what explains it (the rest of a gtest failure's
# message, the first stack frame in our own code), else its last line.
telling_lines() {
  local output=$1 kind found number
  for kind in "${!TELLING_PATTERNS[@]}"; do
    found=$(grep -nE -m1 -- "${TELLING_PATTERNS[$kind]}" "$output") || continue
    number=${found%%:*}
    if [ "$kind" = 1 ]; then
      # A gtest failure's message runs up to the next empty or bracketed line.
      awk -v from="$number" 'NR > from && (/^$/ || /^\[/ || NR >= from + 6) { exit } NR >= from' "$output"
    else
      sed -n "${number}p" "$output"
      # Under a sanitizer's report, the first frame in our own code.
      [ "$kind" != 0 ] || awk -v from="$number" -v ours=" $ROOT/" \
        'NR > from && /^ *#[0-9]+ / && index($0, ours) { sub(/^ +/, ""); print; exit }' "$output"
    fi | cut -c 1-300
    return 0
  done
  grep -v '^[[:space:]]*$' "$output" | tail -n 1 | cut -c 1-300
  [ -s "$output" ] || echo "(no output)"
}

# A test's own output, from the log ctest keeps of its last run.
ctest_output() {
  local tree=$1 name=$2
  awk -v name="$name" '
    /^[0-9]+\/[0-9]+ Test: / && substr($0, index($0, "Test: ") + 6) == name { inside = 1; next }
    inside && $0 == "Output:" { getline; printing = 1; next }
    printing && $0 == "<end of output>" { exit }
    printing { print }
  ' "$tree/Testing/Temporary/LastTest.log" 2>/dev/null
}

# Prints the lines of a failure account, each telling line indented under its label.
account() {
  local label=$1 first=1 line
  while IFS= read -r line; do
    if [ $first = 1 ]; then
      printf '%-13s%s\n' "$label" "$line"
      first=0
    else
      printf '%-13s%s\n' "" "$line"
    fi
  done
}

# The account of a failed ctest run: each failed test with why ctest counted it
# failed, and the telling lines of its output.
ctest_account() {
  local log=$1 tree=$2 scratch=$3 shown=0 entry name names=()
  while IFS= read -r entry; do
    name=${entry% (*}
    names+=("$name")
    shown=$((shown + 1))
    [ $shown -le 5 ] || continue
    echo "test:        $entry"
    ctest_output "$tree" "$name" >"$scratch/test-output"
    telling_lines "$scratch/test-output" | account "first error:"
  done < <(sed -n '/^The following tests FAILED:/,$p' "$log" | sed -nE 's/^[[:space:]]+[0-9]+ - (.*)$/\1/p')
  if [ ${#names[@]} -eq 0 ]; then
    telling_lines "$log" | account "first error:"
    return
  fi
  [ $shown -le 5 ] || echo "and $((shown - 5)) more failed tests"
  echo "each test's output: $tree/Testing/Temporary/LastTest.log"
  local regex
  regex=$(printf '%s\n' "${names[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd '|')
  echo "these tests again: VOLTARINK_TESTS='^($regex)\$' scripts/test $STAGE_NAME"
}

# The account of a failed fuzz smoke run: each target that failed, with its report.
fuzz_account() {
  local log=$1 scratch=$2 target
  while IFS= read -r target; do
    echo "test:        $target"
    awk -v target="$target" '
      index($0, "FAIL " target) == 1 { inside = 1; print; next }
      inside && /^(ok   |FAIL )/ { exit }
      inside { print }
    ' "$log" >"$scratch/target-output"
    telling_lines "$scratch/target-output" | account "first error:"
  done < <(sed -nE 's/^FAIL ([^ :]+).*/\1/p' "$log")
}

# Runs one step of the current stage; when it fails, prints the account of the
# failure as the last lines of the output and ends the run.
# Usage: run_step ID KIND TITLE command...
#   ID names the step's log; KIND is ctest (the command is ctest --test-dir DIR ...),
#   fuzz (tests/fuzz/smoke.sh) or other.
run_step() {
  local id=$1 kind=$2 title=$3
  shift 3
  mkdir -p "$STAGE_LOGS"
  local log=$STAGE_LOGS/$id.log started=$SECONDS status=0
  echo "== $title"
  "$@" 2>&1 | tee "$log" || status=$?
  local took=$((SECONDS - started))
  STEP_TIMES+=("$(printf '%-58s %3dm%02ds' "$title" $((took / 60)) $((took % 60)))")
  [ $status -ne 0 ] || return 0

  # The account is printed whatever goes wrong in making it.
  set +e
  local scratch
  scratch=$(mktemp -d)
  echo
  echo "================================================================"
  echo "FAILED stage: $title (exit $status)"
  case $kind in
    ctest)
      local tree='' arg previous=''
      for arg in "$@"; do
        [ "$previous" = --test-dir ] && tree=$arg
        previous=$arg
      done
      ctest_account "$log" "$tree" "$scratch"
      ;;
    fuzz) fuzz_account "$log" "$scratch" ;;
    *) telling_lines "$log" | account "first error:" ;;
  esac
  echo "whole output: $log"
  [ "$kind" = ctest ] || echo "this stage again: scripts/test $STAGE_NAME"
  echo "================================================================"
  rm -rf "$scratch"
  exit 1
}

# How long each step took, for the end of a run that passed.
print_step_times() {
  echo "== Time taken"
  printf '%s\n' "${STEP_TIMES[@]}"
  printf '%-58s %3dm%02ds\n' "all" $((SECONDS / 60)) $((SECONDS % 60))
}
