#!/usr/bin/env bash
# The client library over a delayed link: two network namespaces of their
# own (client and daemon), joined by a vde hub whose wirefilter delays each
# direction by half the round trip, corvaned and a plain-socket peer in the
# daemon's namespace, bench_wan in the client's. Everything it creates is
# removed again however it ends; the machine's own network is not touched.
#
#   bash bench/wan.sh [BUILD_DIR] [RUNS] [LOCKSTEP_RUNS] [RTT_MS]
#
# BUILD_DIR holds bench/bench_wan and server/corvaned (default build-bench,
# configured with -DCORVANE_BENCH=ON -DCORVANE_TESTS=ON). Run as root.
set -euo pipefail

build=${1:-build-bench}
runs=${2:-5}
lockStepRuns=${3:-1}
rtt=${4:-30}
bench=$build/bench/bench_wan
corvaned=$build/server/corvaned
for f in "$bench" "$corvaned"; do
  [[ -x $f ]] || { echo "wan.sh: $f not found; build with -DCORVANE_BENCH=ON -DCORVANE_TESTS=ON" >&2; exit 2; }
done
for tool in ip vde_switch wirefilter setsid; do
  command -v "$tool" >/dev/null || { echo "wan.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

client=corvane-wan-c-$$
daemon=corvane-wan-d-$$
work=$(mktemp -d /tmp/corvane-wan.XXXXXX)
pids=()     # processes to end, by id
groups=()   # process groups to end (the wirefilter and the sleep feeding it)

# Alive and not merely waiting to be reaped.
running() { [[ -r /proc/$1/stat ]] && ! grep -q ') Z ' "/proc/$1/stat"; }

cleanup() {
  set +e
  for g in "${groups[@]}"; do kill -- "-$g" 2>/dev/null; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  local switch=""
  [[ -s $work/switch.pid ]] && switch=$(cat "$work/switch.pid") && kill "$switch" 2>/dev/null
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  # The switch and the filter are not our children: wait until they are gone.
  for _ in $(seq 40); do
    local alive=0
    [[ -n $switch ]] && running "$switch" && alive=1
    for g in "${groups[@]}"; do running "$g" && alive=1; done
    ((alive)) || break
    sleep 0.05
  done
  ip netns del "$client" 2>/dev/null
  ip netns del "$daemon" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$client"
ip netns add "$daemon"
ip -n "$client" link set lo up
ip -n "$daemon" link set lo up

# The hub and the daemon's tap in the daemon's namespace; the client's tap
# reaches the hub through the wirefilter, which delays both directions.
ip netns exec "$daemon" vde_switch --daemon --hub --tap wand0 --sock "$work/switch" \
  --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
half=$((rtt / 2))
ip netns exec "$client" setsid -f sh -c \
  "echo \$\$ >'$work/filter.pgid'; sleep infinity | wirefilter -v '$work/switch:tap://wanc0' -d $half" \
  </dev/null >"$work/filter.log" 2>&1
for _ in $(seq 100); do
  [[ -s $work/filter.pgid ]] && ip -n "$client" link show wanc0 >/dev/null 2>&1 && break
  sleep 0.05
done
groups+=("$(cat "$work/filter.pgid")")

ip -n "$client" addr add 10.213.0.1/24 dev wanc0
ip -n "$client" link set wanc0 up
ip -n "$daemon" addr add 10.213.0.2/24 dev wand0
ip -n "$daemon" addr add 10.213.0.3/24 dev wand0
ip -n "$daemon" link set wand0 up

# --legacy: the listing and upload runs log in in the clear, the TLS session inside.
printf 'bench-password\n' | "$corvaned" --users "$work/users" --add-user bench --legacy 2>/dev/null
# Run as root on a machine without the package's user, the network half
# becomes nobody (corvaned refuses to keep root unasked).
netuser=()
if [[ $(id -u) == 0 ]] && ! getent passwd corvaned >/dev/null; then netuser=(--user nobody); fi
"$bench" state "$work/state.cvn"
ip netns exec "$daemon" "$corvaned" "${netuser[@]}" --users "$work/users" --state "$work/state.cvn" \
  --listen 10.213.0.2:9500 --allow 10.213.0.0/24 </dev/null >"$work/corvaned.log" 2>&1 &
pids+=($!)
ip netns exec "$daemon" "$bench" plain 10.213.0.3 </dev/null >"$work/plain.log" 2>&1 &
pids+=($!)

# Until the daemon listens and the delayed link carries packets.
for _ in $(seq 100); do
  grep -q "listening on" "$work/corvaned.log" 2>/dev/null && break
  sleep 0.05
done
ip netns exec "$client" ping -c 1 -W 2 10.213.0.2 >/dev/null ||
  ip netns exec "$client" ping -c 1 -W 2 10.213.0.2 >/dev/null ||
  { echo "wan.sh: the delayed link carries nothing" >&2; cat "$work"/*.log >&2; exit 1; }
echo "ping over the link: $(ip netns exec "$client" ping -c 3 -i 0.2 10.213.0.2 | tail -1)"

ip netns exec "$client" "$bench" measure 10.213.0.2 10.213.0.3 bench bench-password \
  "$runs" "$lockStepRuns"
