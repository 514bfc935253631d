#!/usr/bin/env bash
# corvane-cli push and drift to many gateways at once, against N corvaned
# (memory backend) on addresses of their own. Prints, for 1, 10 and 50
# gateways, the median time of a push of a 3 x 255-rule document and of a
# drift report, and their ratio to one gateway's. Every run must succeed.
#   bash bench/fleet.sh [BUILD]            # RUNS=5 COUNTS="1 10 50" [RTT_MS=30]
# Without RTT_MS the daemons listen on loopback addresses in a network
# namespace of its own; with it they listen in the far namespace of a
# delayed link (bench/delayed-link.sh) and corvane-cli runs in the near one.
# As root.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RTT_MS=${RTT_MS:-}
if [[ -z $RTT_MS && ${FLEET_INSIDE:-} != 1 ]]; then
  exec unshare -n env FLEET_INSIDE=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
RUNS=${RUNS:-5}
COUNTS=${COUNTS:-1 10 50}
cli=$BUILD/cli/corvane-cli daemon=$BUILD/server/corvaned
for f in "$cli" "$daemon"; do
  [[ -x $f ]] || { echo "fleet.sh: $f not found" >&2; exit 2; }
done
cli=$(realpath "$cli") daemon=$(realpath "$daemon")
max=0
for n in $COUNTS; do ((n > max)) && max=$n; done

source scripts/demo-gateway.sh
if [[ -n $RTT_MS ]]; then
  source bench/delayed-link.sh
  trap delayed_link_close EXIT
  trap 'exit 130' INT TERM
  delayed_link_open corvane-fleet "$RTT_MS"
  work=$link_work
  address_of() { echo "10.213.0.$(($1 + 10))"; }
  allow=10.213.0.0/24
  # The daemons in the far namespace, corvane-cli in the near one.
  printf '#!/bin/sh\nexec ip netns exec %s %s "$@"\n' "$link_far" "$daemon" > "$work/far-corvaned"
  printf '#!/bin/sh\nexec ip netns exec %s %s "$@"\n' "$link_client" "$cli" > "$work/near-cli"
  chmod +x "$work/far-corvaned" "$work/near-cli"
  start=$work/far-corvaned run=$work/near-cli
  ((max <= 240)) || { echo "fleet.sh: at most 240 gateways over the link" >&2; exit 2; }
  addresses=()
  for ((g = 1; g <= max; g++)); do addresses+=("$(address_of $g)"); done
  delayed_link_add_far "${addresses[@]}"
else
  work=$(mktemp -d)
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
  address_of() { echo "127.0.$(($1 / 250)).$(($1 % 250 + 1))"; }
  allow=127.0.0.0/8
  start=$daemon run=$cli
fi
export CORVANE_USER=demo CORVANE_PASSWORD=corvane XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/corvane"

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

: > "$work/hosts"
for ((g = 1; g <= max; g++)); do
  address=$(address_of $g)
  demo_gateway_files "$work/gw$g" demo corvane "$daemon" "$address:9500" "$allow" >/dev/null
  rm -f "$work/gw$g/state.cvn"
  demo_gateway_start "$work/gw$g" "$start" "$address" || exit 1
  if [[ -n $RTT_MS ]]; then link_pids+=("$demo_daemon_pid"); else pids+=("$demo_daemon_pid"); fi
  # Its key trusted, as after a first connection.
  echo "$address:9500 $("$daemon" --users "$work/gw$g/users" --fingerprint 2>/dev/null)" \
    >> "$XDG_CONFIG_HOME/corvane/known-gateways"
  echo "$address" >> "$work/hosts"
done
[[ -n $RTT_MS ]] && delayed_link_check "$(address_of 1)"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
timed() {  # command...: the median seconds of RUNS runs, each of which must succeed
  local r start end
  for ((r = 0; r < RUNS; r++)); do
    start=$(date +%s.%N)
    "$@" >"$work/out" 2>&1 || { echo "fleet.sh: failed: $*" >&2; cat "$work/out" >&2; return 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
  done | median
}
printf '%-10s %12s %8s %12s %8s\n' gateways push ratio drift ratio
for n in $COUNTS; do
  head -n "$n" "$work/hosts" > "$work/hosts-$n"
  push=$(timed "$run" push "$work/doc.cvn" --hosts "$work/hosts-$n" --jobs 64)
  drift=$(timed "$run" drift "$work/doc.cvn" --hosts "$work/hosts-$n" --jobs 64)
  [[ -n $push && -n $drift ]] || exit 1
  [[ $n == "${COUNTS%% *}" ]] && { push1=$push; drift1=$drift; }
  awk -v n="$n" -v p="$push" -v p1="$push1" -v d="$drift" -v d1="$drift1" \
    'BEGIN { printf "%-10s %10.3f s %7.2fx %10.3f s %7.2fx\n", n, p, p / p1, d, d / d1 }'
done
