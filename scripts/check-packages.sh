#!/usr/bin/env bash
# Builds the three Debian packages and checks them as a distribution would: lintian
# reports no errors, each package holds its own files and its maintainer
# scripts, and the unpacked packages form a sound tree whose programs answer
# --version and --help.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-deb}
BUILD=$BUILD bash scripts/package.sh >/dev/null 2>&1 || { echo "FAIL: building the packages"; BUILD=$BUILD bash scripts/package.sh; exit 1; }
client=$(ls "$BUILD"/packages/corvane_*.deb)
cli=$(ls "$BUILD"/packages/corvane-cli_*.deb)
daemon=$(ls "$BUILD"/packages/corvaned_*.deb)
version=$(dpkg-deb -f "$client" Version)
status=0
fail() { echo "FAIL: $*"; status=1; }

timeout 300 lintian --fail-on error --tag-display-limit 0 "$client" "$cli" "$daemon" || fail "lintian"

contents() { dpkg-deb --contents "$1" | awk '{ print $6 }' | sed 's|^\.||'; }
holds() {  # package path...: each path is in the package
  local list p
  list=$(contents "$1")
  for p in "${@:2}"; do grep -qx -- "$p" <<<"$list" || fail "$(basename "$1") lacks $p"; done
}
lacks() {  # package pattern...: no path matches
  local list p
  list=$(contents "$1")
  for p in "${@:2}"; do ! grep -q -- "$p" <<<"$list" || fail "$(basename "$1") holds $p"; done
}
holds "$client" /usr/bin/corvane /usr/share/man/man1/corvane.1.gz \
  /usr/share/applications/corvane.desktop /usr/share/doc/corvane/copyright
lacks "$client" corvaned corvane-cli /etc/ /usr/local
holds "$cli" /usr/bin/corvane-cli /usr/share/man/man1/corvane-cli.1.gz \
  /usr/share/ansible/plugins/modules/corvane_firewall.py \
  /usr/share/bash-completion/completions/corvane-cli /usr/share/doc/corvane-cli/copyright
lacks "$cli" /usr/bin/corvane$ corvaned /usr/share/applications /etc/ /usr/local
# The command line client needs no part of the desktop stack.
! dpkg-deb -f "$cli" Depends | grep -qiE 'qt|libx|libgl' || fail "corvane-cli depends on the desktop stack"
dpkg-deb -f "$client" Depends | grep -q "corvane-cli (= $version)" || fail "corvane does not bring corvane-cli"
holds "$daemon" /usr/sbin/corvaned /etc/corvaned/corvaned.conf /usr/share/man/man8/corvaned.8.gz \
  /usr/share/doc/corvaned/copyright
lacks "$daemon" /usr/bin/ /usr/share/applications /usr/local
units=$(contents "$daemon" | sed -n 's|/corvaned.service$||p')
[[ -n $units ]] || fail "corvaned holds no corvaned.service"

control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
dpkg-deb --control "$daemon" "$control/daemon"
grep -qx /etc/corvaned/corvaned.conf "$control/daemon/conffiles" || fail "the configuration is no conffile"
dpkg-deb -f "$daemon" Depends | grep -Eq '(^|, )nftables(,|$| )' ||
  fail "corvaned does not depend on nftables, whose nft the restore unit runs"
for script in postinst prerm postrm; do
  sh -n "$control/daemon/$script" || fail "$script does not parse"
done
if grep -Eq 'systemctl +(--system +)?(enable|start)|deb-systemd-invoke +start' "$control/daemon/postinst"; then
  fail "postinst enables or starts a unit"
fi

root=$control/root
dpkg -x "$client" "$root"
dpkg -x "$cli" "$root"
dpkg -x "$daemon" "$root"
bash tests/install/check-tree.sh "$root" /usr /etc/corvaned "$units" "$version" 1 || status=1
exit $status
