#!/usr/bin/env bash
# Installs the build into a staging root, as a package build does, and checks
# the tree.
# usage: check-staged-install.sh CMAKE BUILD_DIR PREFIX CONFIG_DIR UNIT_DIR VERSION GUI(0|1)
set -euo pipefail
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage "$1" --install "$2" --prefix "$3" >/dev/null
bash "$(dirname "$0")/check-tree.sh" "$stage" "${@:3}"
