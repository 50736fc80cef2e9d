#!/usr/bin/env bash
# Checks the system calls per round trip that xrpc_bench counts against
# strace's count of every system call of the process (strace -c -f): the
# bench runs once with no round trips and once with N, and the difference
# per round trip must agree with the bench's figure. libtirpc's figure,
# which the bench cannot count, is printed from strace alone.
# Usage: xrpc_syscall_check.sh <xrpc_bench> [round trips]
set -euo pipefail
bench="$1"
trips="${2:-10000}"
command -v strace >/dev/null || { echo "strace is missing"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A system that forbids tracing: nothing to check here.
strace -f -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }

total_calls() { # strace -c file: the "total" line's calls column
  awk '$NF == "total" { print $4 }' "$1"
}
failed=0
for kind in raw xrpc libtirpc; do
  for size in 64 16384; do
    strace -f -c -o "$work/zero" "$bench" --count="$kind:$size:0" >/dev/null 2>"$work/err"
    strace -f -c -o "$work/many" "$bench" --count="$kind:$size:$trips" >"$work/out" 2>"$work/err"
    traced=$(awk -v a="$(total_calls "$work/many")" -v b="$(total_calls "$work/zero")" -v n="$trips" \
      'BEGIN { printf "%.3f", (a - b) / n }')
    counted=$(sed -n 's/^system calls per round trip: //p' "$work/out")
    if [[ -z "$counted" ]]; then
      echo "$kind at $size bytes: strace $traced system calls per round trip"
      continue
    fi
    # Agreement within 0.05 a round trip: the runs differ by a few calls of
    # their own (thread starts and ends, the allocator).
    if awk -v a="$traced" -v b="$counted" 'BEGIN { d = a - b; exit !(d < 0.05 && d > -0.05) }'; then
      echo "$kind at $size bytes: counted $counted, strace $traced system calls per round trip"
    else
      echo "$kind at $size bytes: counted $counted, but strace $traced system calls per round trip"
      failed=1
    fi
  done
done
exit "$failed"
