#!/usr/bin/env bash
# What watching the kernel's nftables events costs corvaned --backend kernel.
# Not a test: a measurement. As root, in a network namespace of its own.
#   bash bench/watch.sh [BUILD] [--idle SECONDS] [--storm N]   (defaults build-bench, 60, 1000)
# 1. The idle daemon: its CPU time (main and privileged part) over the idle
#    time, no client connected, nothing changing.
# 2. A change storm: N outside `nft add rule` commands, one transaction each,
#    into the daemon's table, run back to back; beside the same N commands
#    into a table of nobody's (the baseline, the daemon running too, so only
#    its reaction differs). Prints the storm's wall time either way, the
#    daemon's CPU time during it, how many times it applied its firewall
#    again, and how long after the last command its table was its own again.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-bench
IDLE=60
STORM=1000
while (($#)); do
  case $1 in
    --idle) IDLE=$2; shift 2 ;;
    --storm) STORM=$2; shift 2 ;;
    *) BUILD=$1; shift ;;
  esac
done
if [[ ${CORVANE_WATCH_BENCH_INNER:-} != 1 ]]; then
  [[ $(id -u) == 0 ]] || { echo "watch.sh: run as root (it makes a network namespace of its own)"; exit 2; }
  [[ -x $BUILD/server/corvaned ]] || { echo "watch.sh: build $BUILD/server/corvaned first"; exit 2; }
  export CORVANE_WATCH_BENCH_INNER=1
  exec unshare -n bash "$0" "$BUILD" --idle "$IDLE" --storm "$STORM"
fi
ip link set lo up
dir=$(mktemp -d /tmp/corvane-watch-bench.XXXXXX)
trap 'kill "$daemon" 2>/dev/null; wait 2>/dev/null; nft flush ruleset; rm -rf "$dir"' EXIT
: >"$dir/users"
chmod 600 "$dir/users"
"$BUILD/server/corvaned" --users "$dir/users" --listen 127.9.3.1:9500 --backend kernel \
  --runtime-dir "$dir/run" --state "$dir/state.cvn" 2>"$dir/log" &
daemon=$!
for _ in $(seq 100); do grep -q "listening on" "$dir/log" && break; sleep 0.05; done
privileged=$(pgrep -P "$daemon" | head -1)
ticks() {  # CPU time of both processes, in clock ticks
  awk '{ s += $14 + $15 } END { print s }' /proc/$daemon/stat /proc/$privileged/stat
}
hz=$(getconf CLK_TCK)
seconds() { awk -v t="$1" -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }'; }
now() { date +%s.%N; }

before=$(ticks)
sleep "$IDLE"
idle=$(( $(ticks) - before ))
echo "idle daemon, ${IDLE} s: $(seconds $idle) s CPU ($(awk -v t=$idle -v hz=$hz -v s=$IDLE 'BEGIN { printf "%.3f", 100 * t / hz / s }') %)"

storm() {  # table chain
  local start
  start=$(now)
  for i in $(seq "$STORM"); do nft add rule "$1" "$2" tcp dport $((i % 60000 + 1)) drop; done
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'
}
nft add table ip nobody
nft add chain ip nobody rules
base_wall=$(storm "ip nobody" rules)
reapplied_before=$(grep -c "applying corvaned's firewall again" "$dir/log" || true)
before=$(ticks)
wall=$(storm "ip corvane" forward_rules)
last=$(now)
until ! nft list table ip corvane | grep -q "dport .* drop"; do sleep 0.01; done
undone=$(awk -v a="$last" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
sleep 0.5
cpu=$(( $(ticks) - before ))
reapplied=$(( $(grep -c "applying corvaned's firewall again" "$dir/log") - reapplied_before ))
echo "storm of $STORM outside rules: ${wall} s into table ip corvane, ${base_wall} s into a table of nobody's ($(awk -v a=$wall -v b=$base_wall 'BEGIN { printf "%.2f", a / b }')x)"
echo "  daemon CPU during the storm: $(seconds $cpu) s; firewall applied again $reapplied times; own again ${undone} s after the last command"
