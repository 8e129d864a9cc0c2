#!/usr/bin/env bash
# Before and after in one run: bench/pacing/measure.sh on two build folders,
# one after the other, for a number of rounds, so that both meet the same
# load on a shared machine. Prints each scene's lines under the build's name.
# Usage: bench/pacing/compare.sh before-build after-build [seconds] [rounds] [title|rally|both]
# The settle time is VOLTARINK_BENCH_SETTLE as for measure.sh (15 s here by
# default, so that the songs come from their renderings).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
before=${1:?before build folder}
after=${2:?after build folder}
seconds=${3:-10}
rounds=${4:-2}
scenes=${5:-both}
export VOLTARINK_BENCH_SETTLE=${VOLTARINK_BENCH_SETTLE:-15}

for round in $(seq "$rounds"); do
  for build in "$before" "$after"; do
    echo "== round $round: $build (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    "$here/measure.sh" "$seconds" "$build" "$scenes" | grep -E '^(title|rally):|thread|frames:'
  done
done
