#!/bin/sh
# Prints the build stamp of a module (libQVUILibU.so ...): the 256-byte
# record found by its marker, one field a line as name=text.
#   scripts/read_build_stamp.sh build/test/UI/ClientUI/ClientDLL/libQVUILibU.so
set -eu
module=${1:?usage: read_build_stamp.sh MODULE}
marker=42953E3E-6FC6-49b5-9964-F6F2B49774D5
offset=$(LC_ALL=C grep -boaF "$marker" "$module" | head -n 1 | cut -d: -f1)
if [ -z "$offset" ]; then
  echo "no build stamp in $module" >&2
  exit 1
fi
# field NAME OFFSET SIZE: the field's text up to its first zero byte.
field() {
  text=$(dd if="$module" bs=1 skip=$((offset + $2)) count="$3" 2>/dev/null | tr -d '\000')
  printf '%s=%s\n' "$1" "$text"
}
field marker 0 36
field sizes 36 12
field module 48 52
field version 100 12
field build 112 8
field time 120 24
field computer 144 32
