#!/usr/bin/env bash
# Every ratio of the speed table in one run, each measure beside its
# baseline in the same run (medians; on a shared machine only the ratios
# count). As root: it runs in a network namespace of its own, which goes
# with it; the machine's own network and firewall are not touched.
#
#   bash bench/compare.sh [BUILD_DIR]     # [RUNS=9]
#
# BUILD_DIR (default build-bench) is configured with -DCMAKE_BUILD_TYPE=Release
# -DCORVANE_GUI=OFF -DCORVANE_TESTS=ON -DCORVANE_BENCH=ON and built with
#   ninja -C BUILD_DIR bench_analysis bench_link bench_wan bench_kernel bench_document corvaned corvane-cli
set -euo pipefail
build=$(realpath "${1:-build-bench}")
runs=${RUNS:-9}
if [[ -z ${CORVANE_COMPARE_NS:-} ]]; then
  exec unshare -n env CORVANE_COMPARE_NS=1 RUNS="$runs" bash "$0" "$build"
fi
ip link set lo up
for f in bench/bench_analysis bench/bench_link bench/bench_wan bench/bench_kernel \
         bench/bench_document server/corvaned cli/corvane-cli; do
  [[ -x $build/$f ]] || { echo "compare.sh: $build/$f not found (see the header)" >&2; exit 2; }
done
command -v nft >/dev/null || { echo "compare.sh: nft is missing" >&2; exit 2; }

work=$(mktemp -d /tmp/corvane-compare.XXXXXX)
# The runtime directory on tmpfs, as the package's /run/corvaned is: what
# it holds lasts no longer than the kernel's table does.
run=$(mktemp -d /dev/shm/corvane-compare-run.XXXXXX)
pids=()
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work" "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# google-benchmark's CSV: the median real time of NAME in ms, or a counter.
# Repetitions interleaved at random, so that a measure and its baseline
# share the machine's load of the moment.
bench_csv() { "$@" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
                   --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null; }
median_ms() {  # FILE NAME
  awk -F, -v n="\"$2_median\"" '$1 == n {
    t = $3; u = $5; gsub(/"/, "", u)
    if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3
    printf "%.3f", t }' "$1"
}
per_second() {  # FILE NAME: items_per_second of the median
  awk -F, -v n="\"$2_median\"" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "items_per_second") c = i }
    $1 == n { printf "%.1f", $c }' "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
row() { printf '%-58s %12s %12s %7s\n' "$@"; }

# Whole processes, timed one by one without forking a clock: median ms.
time_runs() {  # N then the command; between runs, $between (if set) runs untimed
  local n=$1; shift
  local times=()
  for _ in $(seq "$n"); do
    local s=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "compare.sh: failed: $*" >&2; exit 1; }
    local e=$EPOCHREALTIME
    times+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", (e - s) * 1000 }')")
    if [[ -n ${between:-} ]]; then eval "$between" >/dev/null 2>&1; fi
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] }'
}

row "What" "Measure" "Baseline" "Ratio"

# The analysis, by itself and beside formatting the same lines (what the
# windows' thread still does at a chain switch).
bench_csv "$build/bench/bench_analysis" >"$work/analysis.csv"
a255=$(median_ms "$work/analysis.csv" BM_Analysis/255/2)
a255one=$(median_ms "$work/analysis.csv" BM_Analysis/255/1)
a4096=$(median_ms "$work/analysis.csv" BM_Analysis/4096/2)
fmt=$(median_ms "$work/analysis.csv" BM_FormatLines/255)
row "analysis, 255 rules, 2-bit masks (worker thread), ms" "$a255" "$fmt" "$(ratio "$a255" "$fmt")"
row "analysis, 255 rules, 1-bit masks (worker thread), ms" "$a255one" "$fmt" "$(ratio "$a255one" "$fmt")"
row "analysis, 4096 rules, 2-bit masks, ms (goal 500)" "$a4096" "500" "$(ratio "$a4096" 500)"

# The client library and corvaned against the plain peer in its own process.
bench_csv "$build/bench/bench_link" >"$work/link.csv"
lc=$(median_ms "$work/link.csv" BM_ListChain_Client/real_time)
lp=$(median_ms "$work/link.csv" BM_ListChain_PlainSocket/real_time)
uc=$(median_ms "$work/link.csv" BM_Upload_Client/real_time)
up=$(median_ms "$work/link.csv" BM_Upload_PlainSocket/real_time)
dd=$(per_second "$work/link.csv" BM_ListChainTogether_Daemon/real_time/threads:1)
dp=$(per_second "$work/link.csv" BM_ListChainTogether_PlainSocket/real_time/threads:1)
row "client, lock-step listing of 255, ms (goal <= 1.10)" "$lc" "$lp" "$(ratio "$lc" "$lp")"
row "client, lock-step upload of 3 x 255, ms (goal <= 1.10)" "$uc" "$up" "$(ratio "$uc" "$up")"
row "corvaned, one client, listings/s (goal >= 0.95)" "$dd" "$dp" "$(ratio "$dd" "$dp")"

# The extension on loopback against the floor (one round trip moving the
# same bytes), with the segments the daemon's side sent for one upload.
users=$work/users
# --legacy: the library's runs log in in the clear; corvane-cli runs both ways.
echo bench-password | "$build/server/corvaned" --users "$users" --add-user bench --legacy >/dev/null 2>&1
# Run as root on a machine without the package's user, the network half
# becomes nobody (corvaned refuses to keep root unasked).
netuser=()
if [[ $(id -u) == 0 ]] && ! getent passwd corvaned >/dev/null; then netuser=(--user nobody); fi
"$build/bench/bench_wan" state "$work/wan-state.cvn"
"$build/server/corvaned" "${netuser[@]}" --users "$users" --listen 127.26.0.2:9500 --allow 127.0.0.0/8 \
  --state "$work/wan-state.cvn" >"$work/wan-daemon.log" 2>&1 &
pids+=($!)
"$build/bench/bench_wan" plain 127.26.0.3 >"$work/wan-plain.log" 2>&1 &
pids+=($!)
sleep 0.5
"$build/bench/bench_wan" measure 127.26.0.2 127.26.0.3 bench bench-password "$runs" 1 >"$work/wan.txt"
ext=$(awk '/^upload/ { print $(NF-2) }' "$work/wan.txt")
floor=$(awk '/^upload/ { print $(NF-4) }' "$work/wan.txt")
row "extension upload of 3 x 255 on loopback, ms (goal <= 2)" "$ext" "$floor" "$(ratio "$ext" "$floor")"
segext=$(awk '/^segments, upload/ { print $(NF-1) }' "$work/wan.txt")
segfloor=$(awk '/^segments, upload/ { print $(NF-2) }' "$work/wan.txt")
row "segments of that upload, both ends (goal <= 2)" "$segext" "$segfloor" "$(ratio "$segext" "$segfloor")"

# The kernel backend against nft in the same namespace.
bench_csv "$build/bench/bench_kernel" >"$work/kernel.csv"
ku=$(median_ms "$work/kernel.csv" BM_Upload_Kernel/real_time)
nu=$(median_ms "$work/kernel.csv" BM_Upload_Nft/real_time)
ka=$(median_ms "$work/kernel.csv" BM_AddRule_Kernel/real_time)
na=$(median_ms "$work/kernel.csv" BM_AddRule_Nft/real_time)
row "kernel commit of 3 x 255 vs nft -f alone, ms (goal <= 0.5)" "$ku" "$nu" "$(ratio "$ku" "$nu")"
row "one rule added vs nft add rule, ms (goal <= 0.3)" "$ka" "$na" "$(ratio "$ka" "$na")"

# corvane-cli against nft, each as whole processes, on a kernel gateway.
"$build/server/corvaned" "${netuser[@]}" --backend kernel --users "$users" --listen 127.26.0.4:9500 \
  --allow 127.0.0.0/8 --state "$work/kernel-state.cvn" --runtime-dir "$run" \
  >"$work/kernel-daemon.log" 2>&1 &
pids+=($!)
sleep 0.5
# The gateway's key is trusted once, in a configuration of the run's own.
export CORVANE_USER=bench CORVANE_PASSWORD=bench-password XDG_CONFIG_HOME=$work/config
cli=$build/cli/corvane-cli
"$cli" list 127.26.0.4 input --accept-new -q >/dev/null
"$build/bench/bench_document" 127.26.0.4 "$work/gw.cvn"
push=$(time_runs "$runs" "$cli" push "$work/gw.cvn")
pushclear=$(time_runs "$runs" "$cli" push --clear "$work/gw.cvn")
"$cli" script 127.26.0.4 --yes >/dev/null
sed 's/\bip corvane\b/ip corvane_baseline/g' "$work/kernel-state.nft" >"$work/baseline.nft"
nftf=$(time_runs "$runs" nft -f "$work/baseline.nft")
row "corvane-cli push 3 x 255 vs nft -f, processes, ms (goal <= 1.0)" "$push" "$nftf" "$(ratio "$push" "$nftf")"
row "  the same, --clear (no TLS, DES-based login)" "$pushclear" "$nftf" "$(ratio "$pushclear" "$nftf")"
# A chain's listing with its live counters, as the desktop's refresh asks.
list=$(time_runs "$runs" "$cli" list 127.26.0.4 input)
listclear=$(time_runs "$runs" "$cli" list --clear 127.26.0.4 input)
nftl=$(time_runs "$runs" nft list chain ip corvane_baseline input_rules)
row "corvane-cli list of 255 rules vs nft list chain, processes, ms" "$list" "$nftl" "$(ratio "$list" "$nftl")"
row "  the same, --clear (no TLS, DES-based login)" "$listclear" "$nftl" "$(ratio "$listclear" "$nftl")"
# Each added rule goes again outside the timing, the same way it came.
between="'$cli' delete 127.26.0.4 input 1 --yes"
add=$(time_runs "$runs" "$cli" add 127.26.0.4 input --src 10.1.0.1/host --proto tcp \
      --dst-service 2000 --action accept)
between="'$cli' delete --clear 127.26.0.4 input 1 --yes"
addclear=$(time_runs "$runs" "$cli" add --clear 127.26.0.4 input --src 10.1.0.1/host --proto tcp \
      --dst-service 2000 --action accept)
# By its handle: reloading the whole table between runs made the next
# command slower and erratic (3.3 to 28 ms, against 2.7 to 2.8 ms so).
undo_nft_add() {
  local handle
  handle=$(nft -a list chain ip corvane_baseline input_rules | awk '/comment "bench"/ { print $NF; exit }')
  nft delete rule ip corvane_baseline input_rules handle "$handle"
}
between=undo_nft_add
nfta=$(time_runs "$runs" nft add rule ip corvane_baseline input_rules ip saddr 10.1.0.1 tcp dport 2000 \
       counter packets 0 bytes 0 accept comment '"bench"')
unset between
row "corvane-cli add one rule vs nft add rule, processes, ms (goal <= 1.2)" "$add" "$nfta" "$(ratio "$add" "$nfta")"
row "  the same, --clear (no TLS, DES-based login)" "$addclear" "$nfta" "$(ratio "$addclear" "$nfta")"
