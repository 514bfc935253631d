#!/usr/bin/env bash
# The manual page describes every option that the program's --help shows, and
# every command it lists (with each command's own options).
# usage: check-manual.sh PAGE PROGRAM
set -uo pipefail
page=$1 program=$2
name=$(basename "$program")
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help)
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p' <<<"$help")
status=0
for command in $commands; do
  grep -q "^\.B $name $command\b" "$page" || { echo "$page: no synopsis of $name $command"; status=1; }
  help+=$'\n'$("$program" "$command" --help)
done
for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
  roff=${option//-/\\-}
  grep -qE -- "${roff//\\/\\\\}([^a-z\\\\]|\\\\f|$)" "$page" ||
    { echo "$page: $option of '$name --help' is not described"; status=1; }
done
exit $status
