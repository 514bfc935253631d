#!/usr/bin/env bash
# Runs the README's commands as a newcomer would, in a network namespace of
# its own: every `bash scripts/...` line names a script that exists, and the
# corvane-cli block runs line by line, in order, against the demo gateway
# (memory backend on 127.0.0.1:9500), from a build in BUILD (default build).
# A line fails when its command is not found (127), runs past a minute, or
# the program calls it a usage error (its hint "see corvane-cli ... --help");
# a host of the examples that does not exist here (gw1)
# fails as a gateway that does not answer would, which is not the README's
# fault. Lines that need another machine, a package or systemd are listed
# as passed over.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
if [[ ${1:-} != --inside ]]; then
  [[ -x $BUILD/cli/corvane-cli && -x $BUILD/server/corvaned ]] ||
    { echo "check-readme: build corvane-cli and corvaned in $BUILD first"; exit 1; }
  exec unshare -n bash -c 'ip link set lo up && exec bash "$0" --inside' "$0"
fi

status=0
fail() { echo "check-readme: FAIL: $*"; status=1; }
# The README's code lines: indented by four or more spaces after a blank line.
mapfile -t lines < <(awk '
  /^$/ { blank = 1; next }
  /^    / && (blank || inblock) { inblock = 1; sub(/^ +/, ""); print; next }
  { inblock = 0; blank = 0 }' README.md)

work=$(mktemp -d)
trap 'kill "${demo_daemon_pid:-}" 2>/dev/null; rm -rf "$work"' EXIT
source scripts/demo-gateway.sh
demo_gateway_files "$work/demo" demo corvane "$BUILD/server/corvaned" 127.0.0.1:9500
demo_gateway_start "$work/demo" "$BUILD/server/corvaned" 127.0.0.1 || exit 1

ran=0 skipped=0
for line in "${lines[@]}"; do
  command=${line%%  #*}  # without the explanation
  command=${command%"${command##*[![:space:]]}"}
  case $command in
    "bash scripts/"* | "bash bench/"* | "bash doc/"*)
      script=${command#bash }
      script=${script%% *}
      [[ -f $script ]] || fail "$command: $script does not exist"
      bash -n "$script" || fail "$command: $script does not parse"
      ran=$((ran + 1)) ;;
    "export PATH="* | "export CORVANE_"* | "corvane-cli "*)
      out=$(cd "$work" && PATH="$PWD/$BUILD/cli:$PATH" timeout 60 bash -c "
        export PATH=\"$OLDPWD/$BUILD/cli:\$PATH\" CORVANE_USER=demo CORVANE_PASSWORD=corvane
        export XDG_CONFIG_HOME=\"$work/config\"  # the demo's new key, not one trusted before
        $command" </dev/null 2>&1)
      rc=$?
      if ((rc == 127 || rc == 124)) || grep -q "^see corvane-cli .*--help" <<<"$out"; then
        fail "$command: exit $rc: $out"
      fi
      ran=$((ran + 1)) ;;
    "corvaned --help"*)
      "$BUILD/server/corvaned" --help >/dev/null || fail "$command"
      ran=$((ran + 1)) ;;
    *) skipped=$((skipped + 1)) ;;
  esac
done
# The block's later lines need the document its pull line made.
[[ -s $work/gateway.cvn ]] || fail "corvane-cli pull did not write gateway.cvn"
echo "check-readme: $ran README lines run, $skipped passed over (other machines, packages, systemd, builds)"
exit $status
