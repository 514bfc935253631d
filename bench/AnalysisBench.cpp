// The shadowing analysis of one chain, by chain size and mask shape, beside
// formatting the same chain's lines (what a redraw does anyway).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "model/CRuleList.h"
#include "model/RuleShadowing.h"
#include "proto/Vocabulary.h"

namespace {
// Masks with `bits` random bits set (not prefixes), random addresses,
// protocols and destination ports: the hard case for the analysis.
std::vector<RuleEntry> RandomChain(size_t n, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  const auto mask = [&] {
    uint32_t m = 0;
    while (__builtin_popcount(m) < bits) m |= 1u << static_cast<unsigned>(rng() % 32);
    return IPv4{static_cast<uint8_t>(m >> 24), static_cast<uint8_t>(m >> 16),
                static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
  };
  const auto address = [&] {
    const auto a = static_cast<uint32_t>(rng());
    return IPv4{static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
  };
  const uint16_t protocols[] = {protocol::kAll, protocol::kTcp, protocol::kUdp, protocol::kIcmp};
  std::vector<RuleEntry> rules;
  for (size_t i = 0; i < n; ++i) {
    RuleEntry e = RuleEntry::NewRule();
    const uint16_t proto = protocols[rng() % 4];
    e.flags = proto | (rng() % 2 ? action::kAccept : action::kBlock);
    e.src = address();
    e.srcMask = mask();
    e.dst = address();
    e.dstMask = mask();
    if ((proto == protocol::kTcp || proto == protocol::kUdp) && rng() % 2) {
      e.dstPortCount = 1;
      e.ports[0] = static_cast<uint16_t>(rng() % 2048);
    }
    rules.push_back(e);
  }
  return rules;
}

void BM_Analysis(benchmark::State& state) {
  const auto rules = RandomChain(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)), 26);
  for (auto _ : state) benchmark::DoNotOptimize(AnalyseChain(chain::kForward, rules));
}
BENCHMARK(BM_Analysis)
    ->ArgsProduct({{16, 128, 255, 512, 1024}, {1, 2}})
    ->Args({4096, 2})
    ->Unit(benchmark::kMillisecond);

void BM_FormatLines(benchmark::State& state) {
  const auto rules = RandomChain(static_cast<size_t>(state.range(0)), 2, 26);
  for (auto _ : state)
    for (const RuleEntry& e : rules) benchmark::DoNotOptimize(FormatRuleLine(e, false));
}
BENCHMARK(BM_FormatLines)->Arg(255)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
