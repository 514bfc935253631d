#!/usr/bin/env bash
# Revisions and differences, whole programs against whole programs (medians
# of RUNS runs; on a shared machine only the ratios count):
# - corvane-cli diff of two 3 x 4096-rule documents, beside GNU diff of the
#   same two firewalls as corvane-cli show prints them;
# - corvane-cli history of a gateway keeping 200 revisions, beside
#   corvane-cli list of a 200-rule chain from the same daemon (one request
#   answered by as many packets, streamed alike).
# As root: it runs in a network namespace of its own, which goes with it.
#
#   bash bench/history.sh [BUILD_DIR]     # [RUNS=9]
#
# BUILD_DIR (default build-bench) is configured as for bench/compare.sh and
# built with: ninja -C BUILD_DIR bench_diff_documents corvaned corvane-cli
set -euo pipefail
build=$(realpath "${1:-build-bench}")
runs=${RUNS:-9}
if [[ -z ${CORVANE_HISTORY_NS:-} ]]; then
  exec unshare -n env CORVANE_HISTORY_NS=1 RUNS="$runs" bash "$0" "$build"
fi
ip link set lo up
for f in bench/bench_diff_documents server/corvaned cli/corvane-cli; do
  [[ -x $build/$f ]] || { echo "history.sh: $build/$f not found (see the header)" >&2; exit 2; }
done
cli=$build/cli/corvane-cli
work=$(mktemp -d /tmp/corvane-history.XXXXXX)
daemon_pid=
cleanup() {
  if [[ -n $daemon_pid ]]; then kill "$daemon_pid" 2>/dev/null; wait "$daemon_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Median wall time in milliseconds of RUNS runs of a command (its output dropped).
median_ms() {
  local times=() i start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p" | awk '{printf "%.1f", $1 / 1000}'
}

"$build/bench/bench_diff_documents" "$work/a.cvn" "$work/b.cvn"
"$cli" show "$work/a.cvn" >"$work/a.txt"
"$cli" show "$work/b.cvn" >"$work/b.txt"
lines=$("$cli" diff "$work/a.cvn" "$work/b.cvn" | wc -l) || true
diff_ms=$(median_ms "$cli" diff "$work/a.cvn" "$work/b.cvn")
show_diff() { "$cli" show "$work/a.cvn" >"$work/a2.txt"; "$cli" show "$work/b.cvn" >"$work/b2.txt"; diff "$work/a2.txt" "$work/b2.txt"; }
gnu_ms=$(median_ms show_diff)

# A gateway with 200 revisions (200 rules added one by one) and a 200-rule input chain.
printf 'bench\n' | "$build/server/corvaned" --users "$work/users" --add-user bench 2>/dev/null
# Run as root on a machine without the package's user, the network half
# becomes nobody (corvaned refuses to keep root unasked).
netuser=()
if [[ $(id -u) == 0 ]] && ! getent passwd corvaned >/dev/null; then netuser=(--user nobody); fi
"$build/server/corvaned" "${netuser[@]}" --users "$work/users" --listen 127.0.0.1:9500 --state "$work/state.cvn" \
  --history 200 2>"$work/corvaned.log" &
daemon_pid=$!
for ((i = 0; i < 100; i++)); do grep -q listening "$work/corvaned.log" && break; sleep 0.05; done
export CORVANE_USER=bench CORVANE_PASSWORD=bench
for ((i = 0; i < 200; i++)); do
  "$cli" add 127.0.0.1 input --src "10.1.$((i / 250)).$((i % 250 + 1))" --action accept -q
done
revisions=$("$cli" history 127.0.0.1 | wc -l)
history_ms=$(median_ms "$cli" history 127.0.0.1)
list_ms=$(median_ms "$cli" list 127.0.0.1 input)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "| | corvane | baseline | ratio |"
echo "|---|---:|---:|---:|"
echo "| diff of two 3 × 4096-rule documents ($lines lines) | $diff_ms ms | $gnu_ms ms (2 × show + GNU diff) | $(ratio "$diff_ms" "$gnu_ms")× |"
echo "| history, $revisions revisions | $history_ms ms | $list_ms ms (list of a 200-rule chain) | $(ratio "$history_ms" "$list_ms")× |"
