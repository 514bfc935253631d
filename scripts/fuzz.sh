#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ (build-fuzz: AddressSanitizer,
# UndefinedBehaviorSanitizer, no GUI) and runs each from its seed corpus in
# fuzz/corpus for a fixed number of runs. What a run finds is kept in
# build-fuzz/found/TARGET; a crash stops the script with the input beside it.
#
#   bash scripts/fuzz.sh                    # every target, a fixed number of runs each
#   RUNS=-1 SECONDS_EACH=3600 bash scripts/fuzz.sh daemon_session   # one target for an hour
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-fuzz}
SECONDS_EACH=${SECONDS_EACH:-0}
CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_GUI=OFF \
  -DCORVANE_TESTS=OFF -DCORVANE_FUZZ=ON >/dev/null
ninja -C "$BUILD" $(cd fuzz && ls *Fuzz.cpp | sed -E 's/Fuzz\.cpp$//; s/([a-z])([A-Z])/\1_\2/g' |
                    tr 'A-Z' 'a-z' | sed 's/^/fuzz_/')
targets=("$@")
((${#targets[@]})) || targets=($(ls fuzz/corpus))
for t in "${targets[@]}"; do
  found="$BUILD/found/$t"
  mkdir -p "$found"
  # The client's target talks over a real connection per input, so it gets fewer runs.
  runs=${RUNS:-$([[ $t == client_link ]] && echo 20000 || echo 100000)}
  limit=$((SECONDS_EACH ? SECONDS_EACH + 60 : 600))
  if ! timeout "$limit" "$BUILD/fuzz/fuzz_$t" -runs="$runs" -max_total_time="$SECONDS_EACH" \
      -max_len=8192 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=0 \
      -artifact_prefix="$BUILD/found/$t-" "$found" "fuzz/corpus/$t" >"$BUILD/fuzz-$t.log" 2>&1; then
    echo "fuzz: $t failed; input and log in $BUILD/found/ and $BUILD/fuzz-$t.log"
    tail -40 "$BUILD/fuzz-$t.log"
    exit 1
  fi
  echo "fuzz: $t $(grep -E '^Done' "$BUILD/fuzz-$t.log" | tail -1)"
done
