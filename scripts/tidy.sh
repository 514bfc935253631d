#!/usr/bin/env bash
# clang-tidy's checks (.clang-tidy) over the toolkit-free code, from the
# compile commands of a configured build (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
[[ -f $BUILD/compile_commands.json ]] || { echo "tidy: configure $BUILD first (scripts/test.sh)"; exit 1; }
files=$(git ls-files '*.cpp' | grep -E '^(base|proto|app|controls|model|link|editor|ui|cli|server)/' |
        grep -v '/gui/' | sed "s#^#$PWD/#")
run-clang-tidy -quiet -p "$BUILD" -j "${JOBS:-$(nproc)}" $files > "$BUILD/tidy.log" 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' "$BUILD/tidy.log" | grep -E '(error|warning): ' | sort -u
  echo "tidy: the findings above fail the checks"; exit 1; }
echo "tidy: no findings"
