#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the stand-in PBX
# with the demo fixture and runs the client program logged on to it as
# alice. With a display its window appears; without one the program runs
# offscreen. Ctrl+C ends it as its Exit does (it logs out first).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S "$root" -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/main --parallel "${QV_JOBS:-$(nproc)}" --target pbx QVUser

work="$(mktemp -d "${TMPDIR:-/tmp}/qvuser-demo.XXXXXX")"
# Ctrl+C reaches every process of the terminal: the stand-in ignores it, so
# it is still there when QVUser logs out on its way out.
coproc PBX { trap '' INT; exec build/main/peers/pbx/pbx --fixture peers/pbx/fixtures/demo.ini \
               --journal "$work/journal" --base-port 0; }
pbx_pid=$PBX_PID
trap 'echo quit >&"${PBX[1]}" 2>/dev/null || true; wait "$pbx_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# The stand-in prints the port of each application, then "ready"; the
# library finds each application on the port its environment gives.
while read -r word type name port <&"${PBX[0]}"; do
  [[ "$word" == ready ]] && break
  [[ "$word" == listening ]] && export "QV_APP_PORT_${type}=${port}" && echo "stand-in PBX: $name on port $port"
done

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  export QT_QPA_PLATFORM=offscreen
  echo "no display: QVUser runs offscreen (journal of requests: $work/journal)"
fi
build/main/UI/ClientUI/QVUser u=127.0.0.1 n=alice p=wonderland
