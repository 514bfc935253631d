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
source "$(dirname "$0")/delayed-link.sh"
trap delayed_link_close EXIT
trap 'exit 130' INT TERM
delayed_link_open corvane-wan "$rtt"
delayed_link_add_far 10.213.0.2 10.213.0.3
client=$link_client daemon=$link_far work=$link_work

# --legacy: the listing and upload runs log in in the clear, the TLS session inside.
printf 'bench-password\n' | "$corvaned" --users "$work/users" --add-user bench --legacy 2>/dev/null
# A user with the DES-based hash alone (as in a users file from before TLS):
# inside TLS its login costs no yescrypt check, which shows the handshake's own cost.
printf 'bench-password\n' | "$corvaned" --users "$work/users" --add-user bench-des --legacy 2>/dev/null
desHex=$(printf 'bench-des' | od -An -tx1 | tr -d ' \n')
grep -v "^$desHex \\\$y\\\$" "$work/users" >"$work/users.new"
cat "$work/users.new" >"$work/users"
rm "$work/users.new"
# Run as root on a machine without the package's user, the network half
# becomes nobody (corvaned refuses to keep root unasked).
netuser=()
if [[ $(id -u) == 0 ]] && ! getent passwd corvaned >/dev/null; then netuser=(--user nobody); fi
"$bench" state "$work/state.cvn"
ip netns exec "$daemon" "$corvaned" "${netuser[@]}" --users "$work/users" --state "$work/state.cvn" \
  --listen 10.213.0.2:9500 --allow 10.213.0.0/24 </dev/null >"$work/corvaned.log" 2>&1 &
link_pids+=($!)
ip netns exec "$daemon" "$bench" plain 10.213.0.3 </dev/null >"$work/plain.log" 2>&1 &
link_pids+=($!)

# Until the daemon listens and the delayed link carries packets.
for _ in $(seq 100); do
  grep -q "listening on" "$work/corvaned.log" 2>/dev/null && break
  sleep 0.05
done
delayed_link_check 10.213.0.2

ip netns exec "$client" "$bench" measure 10.213.0.2 10.213.0.3 bench bench-password \
  "$runs" "$lockStepRuns" bench-des
