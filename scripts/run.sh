#!/usr/bin/env bash
# The main job: installs what is missing, builds and runs the program.
# Until the client program exists this is a smoke run of the foundation
# libraries.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S "$root" -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/main --parallel "${QV_JOBS:-$(nproc)}" --target qv_smoke
exec "$root/build/main/tests/smoke/qv_smoke" "$@"
