#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs
# every test. A failing test fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${QV_JOBS:-$(nproc)}"

"$root/scripts/install-deps.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

# Main build: warnings are errors under CI.
"$root/scripts/build.sh" build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/test --output-on-failure --parallel "$jobs" --timeout 300

# The threaded foundation code again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
if [[ "${QV_SKIP_SANITIZERS:-0}" != 1 ]]; then
  "$root/scripts/build.sh" build/asan -DCMAKE_BUILD_TYPE=Debug "-DQV_SANITIZE=address;undefined" \
    -DQV_BUILD_BENCHMARKS=OFF
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure --parallel "$jobs" --timeout 600
fi
