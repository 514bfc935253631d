#!/usr/bin/env bash
# Checks an installed tree under ROOT (a DESTDIR staging root, or the packages
# unpacked with dpkg -x): every file in its place and nothing elsewhere, the
# programs answer --version and --help, the desktop entry, icons, completions
# and service units are sound. A validator that is not installed fails the
# check (scripts/install-deps.sh installs them all).
# usage: check-tree.sh ROOT PREFIX CONFIG_DIR UNIT_DIR VERSION GUI(0|1)
set -uo pipefail
root=$1 prefix=$2 config=$3 units=$4 version=$5 gui=$6
here=$(dirname "$0")
status=0
fail() { echo "FAIL: $*"; status=1; }
has() { command -v "$1" >/dev/null 2>&1 || { fail "$1 is not installed, so this was not checked"; return 1; }; }

share=$root$prefix/share
expected=(
  "$prefix/bin/corvane-cli" "$prefix/sbin/corvaned"
  "$prefix/share/man/man1/corvane-cli.1.gz" "$prefix/share/man/man8/corvaned.8.gz"
  "$prefix/share/bash-completion/completions/corvane-cli"
  "$prefix/share/bash-completion/completions/corvaned"
  "$prefix/share/ansible/plugins/modules/corvane_firewall.py"
  "$config/corvaned.conf" "$units/corvaned.service" "$units/corvaned-restore.service"
)
programs=("$root$prefix/bin/corvane-cli" "$root$prefix/sbin/corvaned")
sizes=(16 22 24 32 48 64 128 256)
if [[ $gui == 1 ]]; then
  expected+=("$prefix/bin/corvane" "$prefix/share/man/man1/corvane.1.gz"
             "$prefix/share/applications/corvane.desktop" "$prefix/share/mime/packages/corvane.xml")
  for s in "${sizes[@]}"; do
    expected+=("$prefix/share/icons/hicolor/${s}x$s/apps/corvane.png"
               "$prefix/share/icons/hicolor/${s}x$s/mimetypes/application-x-corvane.png")
  done
  programs+=("$root$prefix/bin/corvane")
fi
for f in "${expected[@]}"; do
  [[ -f $root$f ]] || fail "missing $f"
done

# Nothing outside the prefix, the configuration directory and the unit directory.
while IFS= read -r f; do
  f=${f#"$root"}
  case $f in
    "$prefix"/* | "$config"/* | "$units"/*) ;;
    *) fail "installed outside the expected directories: $f" ;;
  esac
done < <(find "$root" -type f -o -type l)

bash "$here/check-programs.sh" "$version" "${programs[@]}" || fail "--version or --help"

for c in "$share"/bash-completion/completions/*; do
  bash -n "$c" || fail "completion $c does not parse"
done

# The service runs the daemon of this tree.
exec_line=$(sed -n 's/^ExecStart=//p' "$root$units/corvaned.service")
daemon=${exec_line%% *}
[[ $daemon == "$prefix/sbin/corvaned" ]] || fail "corvaned.service runs $daemon"
[[ $exec_line == *"--config $config/corvaned.conf"* ]] || fail "corvaned.service reads: $exec_line"
if has systemd-analyze; then
  # Verified as shipped, with the daemon's path pointed into this tree.
  dir=$(mktemp -d)
  for u in corvaned.service corvaned-restore.service; do
    sed "s#$prefix/sbin/corvaned#$root$prefix/sbin/corvaned#" "$root$units/$u" > "$dir/$u"
  done
  out=$(cd "$dir" && timeout 60 systemd-analyze verify --man=no corvaned.service \
          corvaned-restore.service 2>&1) || fail "systemd-analyze verify: $out"
  [[ -z $out ]] || fail "systemd-analyze verify: $out"
  rm -rf "$dir"
fi

if [[ $gui == 1 ]]; then
  if has desktop-file-validate; then
    out=$(desktop-file-validate "$share/applications/corvane.desktop" 2>&1)
    [[ -z $out ]] || fail "desktop-file-validate: $out"
  fi
  if has identify; then
    for s in "${sizes[@]}"; do
      for icon in apps/corvane mimetypes/application-x-corvane; do
        got=$(identify -format '%wx%h' "$share/icons/hicolor/${s}x$s/$icon.png" 2>/dev/null)
        [[ $got == "${s}x$s" ]] || fail "$icon at ${s}x$s is $got"
      done
    done
  fi
fi
exit $status
