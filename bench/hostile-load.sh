#!/usr/bin/env bash
# Runs corvaned (Release) under hostile mixes while a legitimate user
# works, and prints what each side got. Not a test: a measurement.
#   bash bench/hostile-load.sh [--seconds N] [--mix hostile|addresses|tunnel|all]
#   (N seconds per mix, default 60; every mix by default)
# As root it runs in a network namespace of its own (loopback only), so the
# daemon on 127.9.1.1:9500 meets nobody else's, and the many-address mix's
# 60,000 sources in 127.0.0.0/8 are its own; the tunnel mix needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_GUI=OFF \
  -DCORVANE_TESTS=ON -DCORVANE_BENCH=ON >/dev/null
ninja -C "$BUILD" bench_hostile corvaned >/dev/null
# The attackers hold several hundred sockets.
ulimit -n 4096 2>/dev/null || true
if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$BUILD/bench/bench_hostile" "$@"
fi
exec "$BUILD/bench/bench_hostile" "$@"
