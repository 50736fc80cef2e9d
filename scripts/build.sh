#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh <build-dir> [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
jobs="${QV_JOBS:-$(nproc)}"
cmake -S "$root" -B "$dir" -G Ninja "$@"
cmake --build "$dir" --parallel "$jobs"
