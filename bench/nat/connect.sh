#!/usr/bin/env bash
# Connecting two real games across NATs, again and again: behind two
# endpoint-independent NATs (hole punching) and behind a symmetric one (the
# TURN relay), each in network namespaces of the test's own with coturn and a
# wire of 20 ms each way, 10 ms jitter and 3 % loss. Prints the time from the
# answer code pasted into the inviting game's window to its "joined" line, per
# try, and the slowest. Needs root (namespaces) and a built tree.
# Usage: bench/nat/connect.sh [tries, default 10] [build dir]
set -euo pipefail
tries=${1:-10}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${2:-$root/build}
cmake --install "$build" --prefix "$build/test-stage" >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
VOLTARINK_NAT_TRIES=$tries "$build/tests/nat/nat_play_test" --gtest_filter='*ConnectsEveryTime*' | tee "$log" |
  grep -E "try [0-9]+:|FAILED|SKIPPED|Skipped" || true
for way in "two endpoint-independent NATs" "a symmetric NAT"; do
  grep "behind $way, try" "$log" | awk -v way="$way" '
    { for (i = 1; i <= NF; i++) if ($i == "s" && $(i+1) == "after") t = $(i-1); n++; if (t > max) max = t; sum += t }
    END { if (n) printf "behind %s: %d of %d tries connected, mean %.2f s, slowest %.2f s\n", way, n, '"$tries"', sum / n, max }'
done
