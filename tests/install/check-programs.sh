#!/usr/bin/env bash
# Each program answers --version with its name and the project's version, and
# --help with its usage, exit status 0, with no display to open.
# usage: check-programs.sh VERSION PROGRAM...
set -uo pipefail
version=$1
shift
status=0
for program in "$@"; do
  name=$(basename "$program")
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version 2>&1)
  rc=$?
  if [[ $rc != 0 || $out != "$name $version" ]]; then
    echo "$name --version: status $rc, printed: $out"
    status=1
  fi
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help 2>&1)
  rc=$?
  if [[ $rc != 0 || $out != "Usage: $name "* ]]; then
    echo "$name --help: status $rc, printed: ${out:0:300}"
    status=1
  fi
done
exit $status
