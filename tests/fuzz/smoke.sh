#!/bin/bash
# Runs every fuzz target briefly over its corpus in the tree; fails on any
# report (crash, failed check, sanitizer report, leak, timeout, out of memory).
# Usage: tests/fuzz/smoke.sh <fuzz build dir> [seconds per target, default 15] [target...]
set -u
build=${1:?usage: smoke.sh <fuzz build dir> [seconds per target] [target...]}
seconds=${2:-15}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(fuzz_word_list fuzz_dictionary fuzz_toolkit fuzz_texture fuzz_segment fuzz_replay fuzz_packet fuzz_invite fuzz_stun)
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build" && pwd)/tests/fuzz

# The targets are headless: started from a desktop's terminal, SDL would join
# its session bus, and libdbus's own allocations would read as our leaks.
source "$here/../../scripts/test_environment.sh"
leave_desktop_session

# Everything the targets write (new inputs, temp trees, reports) stays in here.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/voltarink-fuzz-smoke-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$here/lsan.supp
asan_common=$ASAN_OPTIONS

declare -A extra=(
  [fuzz_word_list]="-max_len=1024"
  [fuzz_dictionary]="-max_len=4096"
  [fuzz_toolkit]="-max_len=16384 -dict=$here/dict/toolkit.dict"
  [fuzz_texture]="-max_len=70000 -dict=$here/dict/image.dict"
  [fuzz_segment]="-max_len=16384 -dict=$here/dict/sound.dict"
  [fuzz_replay]="-max_len=4096"
  [fuzz_packet]="-max_len=600"
  [fuzz_invite]="-max_len=256"
  [fuzz_stun]="-max_len=1600"
)

failed=0
for target in "${targets[@]}"; do
  if [ ! -x "$bin/$target" ]; then
    echo "FAIL $target: not built in $bin"
    failed=1
    continue
  fi
  mkdir -p "$scratch/$target/new"
  log=$scratch/$target/log
  # Library frames (uninstrumented) are unwound fully only where a suppression needs them.
  ASAN_OPTIONS=$asan_common
  limits="-rss_limit_mb=2560"
  if [ "$target" = fuzz_texture ]; then
    # Images are held to their limits before decoding: a request for more
    # memory than they allow, or a decode that stalls, is a finding.
    limits="-rss_limit_mb=512 -malloc_limit_mb=512 -timeout=10"
  elif [ "$target" = fuzz_segment ]; then
    # Sound files are held to their limits at load: a request for more memory
    # than they allow, or a load or play that stalls, is a finding.
    ASAN_OPTIONS=$asan_common:fast_unwind_on_malloc=0:allocator_may_return_null=1:max_allocation_size_mb=2048
    limits="-rss_limit_mb=512 -malloc_limit_mb=512 -timeout=10"
  fi
  # shellcheck disable=SC2086
  "$bin/$target" "$scratch/$target/new" "$here/corpus/$target" ${extra[$target]:-} \
    -max_total_time="$seconds" -runs=100000 -timeout=20 $limits -detect_leaks=1 \
    -artifact_prefix="$scratch/$target/" >"$log" 2>&1
  status=$?
  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+')
  if [ $status -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY:|fuzz check failed' "$log"; then
    echo "FAIL $target (exit $status)"
    grep -E 'ERROR:|runtime error:|SUMMARY:|fuzz check failed|Test unit written' "$log" | head -n 20
    for unit in "$scratch/$target"/crash-* "$scratch/$target"/leak-* "$scratch/$target"/timeout-* "$scratch/$target"/oom-*; do
      [ -e "$unit" ] && cp "$unit" "$bin/" && echo "  input kept as $bin/$(basename "$unit")"
    done
    failed=1
  else
    echo "ok   $target${runs:+ ($runs runs)}"
  fi
done
exit $failed
