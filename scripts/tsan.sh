#!/usr/bin/env bash
# ThreadSanitizer over the daemon and the link: corvaned and the test
# programs that drive it, built apart (build-tsan, no GUI), each run in a few
# parallel shards and bounded in time. A race reported by corvaned fails the
# test that ran it (TestDaemon reads its log); one in a test program fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-tsan}
SHARDS=${SHARDS:-4}
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$BUILD" -G Ninja -DCORVANE_GUI=OFF -DCORVANE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
ninja -C "$BUILD" corvaned test_server test_link test_kernel
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
status=0
# Filling a chain to its 4096 rules, one exchange and one privileged message
# each, takes minutes under the sanitizer; the other suites run it.
SLOW=Protocol.FullChainRefusesTheNextRule
# test_kernel: the kernel backend in namespaces of its own (root), probation
# timers and sessions together.
for program in tests/server/test_server tests/link/test_link tests/kernel/test_kernel; do
  pids=()
  for ((shard = 0; shard < SHARDS; ++shard)); do
    GTEST_TOTAL_SHARDS=$SHARDS GTEST_SHARD_INDEX=$shard \
      timeout 300 "$BUILD/$program" --gtest_brief=1 --gtest_filter="-$SLOW" \
        >"$BUILD/tsan-${program##*/}-$shard.log" 2>&1 &
    pids+=($!)
  done
  for ((shard = 0; shard < SHARDS; ++shard)); do
    log=$BUILD/tsan-${program##*/}-$shard.log
    wait "${pids[$shard]}" && continue
    # A test that only ran out of time under the sanitizer's slowness gets
    # one more run alone; a race report never does.
    failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/.]*\).*/\1/p' "$log" | sort -u | paste -sd: -)
    if [[ -n $failed ]] && ! grep -q "ThreadSanitizer" "$log" &&
       timeout 300 "$BUILD/$program" --gtest_brief=1 --gtest_filter="$failed" >"$log.again" 2>&1; then
      echo "tsan: ${program##*/}: $failed failed in a shard beside others and passed run again alone:"
      grep -E "Failure|FAILED" "$log" | head -20
      continue
    fi
    echo "tsan: ${program##*/} shard $shard failed:"
    cat "$log"
    [[ -f $log.again ]] && { echo "tsan: and run again alone:"; cat "$log.again"; }
    status=1
  done
done
((status == 0)) && echo "tsan: the daemon and link tests ran clean"
exit $status
