#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing.
# Runs apt-get update (once) only when something is missing. When another
# package manager (an unattended upgrade, a software centre) holds the
# package lock, it waits for it, at most QV_APT_LOCK_WAIT seconds (600).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < "$here/packages.txt"

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

# The locks apt and dpkg take (fcntl locks, which lslocks lists).
locks="${QV_APT_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
wait_limit="${QV_APT_LOCK_WAIT:-600}"
deadline=$((SECONDS + wait_limit))

# "<command> (pid <n>)" of a process holding one of the locks, or nothing.
lock_holder() {
  local path command pid
  while read -r path command pid; do
    for lock in $locks; do
      [[ "$path" == "$lock" ]] && { echo "$command (pid $pid)"; return; }
    done
  done < <("${sudo_cmd[@]}" lslocks --noheadings --raw --output PATH,COMMAND,PID 2>/dev/null || true)
}

# Returns once no other package manager holds a lock; fails after the limit.
wait_for_package_lock() {
  local holder told=""
  while holder="$(lock_holder)"; [[ -n "$holder" ]]; do
    if ((SECONDS >= deadline)); then
      echo "install-deps: $holder still holds the package manager's lock after ${wait_limit} s; try again when it has finished" >&2
      exit 1
    fi
    if [[ "$holder" != "$told" ]]; then
      echo "install-deps: waiting for $holder, which holds the package manager's lock (at most ${wait_limit} s in all)..."
      told="$holder"
    fi
    sleep 2
  done
}

# apt waits too for what is left of the time, should another package
# manager take the lock between the check and apt's own start.
apt_get() {
  wait_for_package_lock
  local left=$((deadline - SECONDS))
  ((left > 0)) || left=1
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$left" "$@"
}

echo "Installing: ${missing[*]}"
apt_get update
apt_get install -y --no-install-recommends "${missing[@]}"
