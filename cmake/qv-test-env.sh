#!/usr/bin/env bash
# Runs one test process with private roots for every per-user store, so
# tests running in parallel never share a registry hive, a named-object
# table or an XDG folder, and never touch the developer's own.
#   qv-test-env.sh <base-folder> [NAME=VALUE ...] -- <program> [args...]
set -u
base="$1"; shift
extra=()
while [[ $# -gt 0 && "$1" != "--" ]]; do extra+=("$1"); shift; done
shift
mkdir -p "$base"
root="$(mktemp -d "$base/run.XXXXXX")" || exit 1
export QV_TEST_TMP="$root"
export QV_NAMED_OBJECTS="$root/named-objects"
export QV_REGISTRY_HKCU="$root/registry/HKEY_CURRENT_USER"
export QV_REGISTRY_HKLM="$root/registry/HKEY_LOCAL_MACHINE"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
for kv in "${extra[@]+"${extra[@]}"}"; do export "$kv"; done
"$@"
rc=$?
rm -rf "$root"
exit $rc
