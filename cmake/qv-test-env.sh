#!/usr/bin/env bash
# Runs one test process with private roots for every per-user store, so
# tests running in parallel never share a registry hive, a named-object
# table or an XDG folder, and never touch the developer's own. Whatever
# the caller's session offers, the process and everything it starts run
# offscreen, without the desktop's display, in the C.UTF-8 locale, and
# with the sanitizers' exceptions of qv-lsan.supp and qv-tsan.supp.
# NAME=VALUE items are applied last, so a test may still ask for a display
# (or a locale) of its own.
#   qv-test-env.sh <base-folder> [NAME=VALUE ...] -- <program> [args...]
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
base="$1"; shift
extra=()
while [[ $# -gt 0 && "$1" != "--" ]]; do extra+=("$1"); shift; done
shift
# The stores live on a memory file system where one allows programs to run
# (the stores fsync every write, which on a busy disk costs a test seconds);
# else in the base folder.
if [[ -d /dev/shm && -w /dev/shm ]] &&
   ! findmnt -no OPTIONS /dev/shm 2>/dev/null | grep -qw noexec; then
  root="$(mktemp -d /dev/shm/qv-test.XXXXXX)" || exit 1
else
  mkdir -p "$base"
  root="$(mktemp -d "$base/run.XXXXXX")" || exit 1
fi
export QV_TEST_TMP="$root"
# googletest's TempDir(): a folder of this process's own, not the shared /tmp.
export TEST_TMPDIR="$root"
export QV_NAMED_OBJECTS="$root/named-objects"
export QV_REGISTRY_HKCU="$root/registry/HKEY_CURRENT_USER"
export QV_REGISTRY_HKLM="$root/registry/HKEY_LOCAL_MACHINE"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
# The programs pick their first language from the desktop's locale: every
# test starts in the same one (a test sets LANG of its own to try another).
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
export LSAN_OPTIONS="suppressions=$here/qv-lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# ThreadSanitizer sleeps a second at exit by default for threads a program
# left running; every test stops its threads, and a thousand test processes
# would wait eight minutes on two cores. A tenth of a second is kept for a
# thread that outlives its test.
export TSAN_OPTIONS="suppressions=$here/qv-tsan.supp:second_deadlock_stack=1:atexit_sleep_ms=100${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
# The engine's pager listens on one fixed port: each test process gets a
# port of its own below the ephemeral range (its report port is the next
# one), so engines of tests running side by side do not meet there. Two
# that draw the same port only go without pages; the tests of pages choose
# a free port themselves.
export QV_KPH7_PAGER_PORT="${QV_KPH7_PAGER_PORT:-$((10000 + (RANDOM % 5000) * 2))}"
for kv in "${extra[@]+"${extra[@]}"}"; do export "$kv"; done
"$@"
rc=$?
rm -rf "$root"
exit $rc
