#!/usr/bin/env bash
# corvane-cli push and drift to many gateways at once, against N corvaned
# (memory backend) on loopback addresses in a network namespace of its own.
# Prints, for 1, 10 and 50 gateways, the median time of a push of a
# 3 x 255-rule document and of a drift report, and their ratio to one
# gateway's.
#   bash bench/fleet.sh [BUILD]            # RUNS=5 COUNTS="1 10 50"
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
if [[ ${FLEET_INSIDE:-} != 1 ]]; then
  exec unshare -n env FLEET_INSIDE=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
RUNS=${RUNS:-5}
COUNTS=${COUNTS:-1 10 50}
cli=$BUILD/cli/corvane-cli daemon=$BUILD/server/corvaned
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
source scripts/demo-gateway.sh
export CORVANE_USER=demo CORVANE_PASSWORD=corvane

# The document: 255 rules in each chain.
{
  _demo_bytes 2; printf CV; _demo_bytes 4; printf demo
  for policy in 0x0004 0x0004 0x0004; do
    _demo_u16 $policy; _demo_u32 255
    for ((i = 0; i < 255; i++)); do
      _demo_rule 10.$((i / 250)).$((i % 250)).0 255.255.255.0 0.0.0.0 0.0.0.0 $((0x0004 | 1)) 0 $((1000 + i))
    done
  done
} > "$work/doc.cvn"

max=0
for n in $COUNTS; do ((n > max)) && max=$n; done
: > "$work/hosts"
for ((g = 1; g <= max; g++)); do
  address=127.0.$((g / 250)).$((g % 250 + 1))
  demo_gateway_files "$work/gw$g" demo corvane "$daemon" "$address:9500" >/dev/null
  rm -f "$work/gw$g/state.cvn"
  demo_gateway_start "$work/gw$g" "$daemon" "$address" || exit 1
  pids+=("$demo_daemon_pid")
  echo "$address" >> "$work/hosts"
done

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
timed() {  # command...: the median seconds of RUNS runs
  local r start end
  for ((r = 0; r < RUNS; r++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }' 
  done | median
}
printf '%-10s %12s %8s %12s %8s\n' gateways push ratio drift ratio
for n in $COUNTS; do
  head -n "$n" "$work/hosts" > "$work/hosts-$n"
  push=$(timed "$cli" push "$work/doc.cvn" --hosts "$work/hosts-$n" --jobs 64)
  drift=$(timed "$cli" drift "$work/doc.cvn" --hosts "$work/hosts-$n" --jobs 64)
  [[ $n == 1 ]] && { push1=$push; drift1=$drift; }
  awk -v n="$n" -v p="$push" -v p1="$push1" -v d="$drift" -v d1="$drift1" \
    'BEGIN { printf "%-10s %10.3f s %7.2fx %10.3f s %7.2fx\n", n, p, p / p1, d, d / d1 }' 
done
