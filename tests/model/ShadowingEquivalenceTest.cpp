// The fast shadowing analysis against the first one (ReferenceShadowing):
// on random chains of every mask shape, the same verdict for every rule,
// the same covering rules, the same witness packet, and the same rules left
// undecided.
#include <gtest/gtest.h>

#include <random>

#include "model/RuleShadowing.h"
#include "tests/model/ReferenceShadowing.h"
#include "tests/model/RuleTestRules.h"

namespace {
enum class Masks { kPrefix, kOneBit, kTwoBits, kFew };

struct ChainMaker {
  std::mt19937 rng;
  Masks masks;
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
  IPv4 Quad(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
  uint32_t Mask() {
    switch (masks) {
      case Masks::kPrefix: {
        const uint32_t len = Below(33);
        return len == 0 ? 0 : ~uint32_t{0} << (32 - len);
      }
      case Masks::kOneBit: return uint32_t{1} << Below(32);
      case Masks::kTwoBits: return (uint32_t{1} << Below(32)) | (uint32_t{1} << Below(32));
      case Masks::kFew: break;
    }
    // Few values and bits, so that rules overlap and shadow each other.
    const uint32_t picks[] = {0, 0xFF000000u, 0xFFFF0000u, 0xFF800000u, 0xFF00FF00u, 0xFFFFFFFFu};
    return picks[Below(6)];
  }
  uint32_t Address() {
    if (masks != Masks::kFew) return static_cast<uint32_t>(rng());
    return 0x0A000000u | (Below(3) << 16) | (Below(2) << 8) | Below(2);
  }
  std::vector<uint16_t> Ports() {
    std::vector<uint16_t> out(1 + Below(3));
    for (uint16_t& p : out) p = static_cast<uint16_t>(Below(4) == 0 ? Below(65536) : 1 + Below(40));
    return out;
  }
  RuleEntry Rule() {
    const uint16_t protos[] = {protocol::kAll, protocol::kTcp, protocol::kUdp, protocol::kIcmp};
    // Convert stands on input as a rule the kernel refuses.
    const uint16_t actions[] = {action::kAccept, action::kBlock, action::kReject, action::kConvert};
    const uint16_t proto = protos[Below(4)];
    ruletest::R r(proto, actions[Below(Below(8) == 0 ? 4 : 3)]);
    r.e.src = Quad(Address());
    r.e.srcMask = Quad(Mask());
    r.e.dst = Quad(Address());
    r.e.dstMask = Quad(Mask());
    if (proto == protocol::kTcp || proto == protocol::kUdp) {
      if (Below(3) == 0) r.SrcPorts(Ports());
      if (Below(2) == 0) {
        const bool range = Below(3) == 0;
        std::vector<uint16_t> ports = Ports();
        if (range) ports = {static_cast<uint16_t>(Below(30)), static_cast<uint16_t>(30 + Below(30))};
        r.DstPorts(ports, range);
      }
    }
    return r;
  }
  std::vector<RuleEntry> Chain(size_t n) {
    std::vector<RuleEntry> rules(n);
    for (RuleEntry& e : rules) e = Rule();
    return rules;
  }
};

void ExpectSame(const RuleReach& fast, const RuleReach& old, const std::string& where) {
  ASSERT_EQ(fast.kind, old.kind) << where;
  EXPECT_EQ(fast.covering, old.covering) << where;
  EXPECT_EQ(fast.redundant, old.redundant) << where;
  EXPECT_EQ(fast.witness, old.witness) << where;
  EXPECT_EQ(fast.refusal, old.refusal) << where;
}
}  // namespace

TEST(ShadowingEquivalence, EveryRuleOfRandomChainsAsTheReferenceFindsIt) {
  size_t kinds[4] = {};
  for (const Masks masks : {Masks::kPrefix, Masks::kOneBit, Masks::kTwoBits, Masks::kFew}) {
    ChainMaker make{std::mt19937(2600 + static_cast<unsigned>(masks)), masks};
    for (int n = 0; n < 40; ++n) {
      // A few long enough for rules to be left undecided.
      const std::vector<RuleEntry> rules = make.Chain(n % 10 == 9 ? 150 : 1 + make.Below(60));
      for (const uint16_t chain : {chain::kForward, chain::kInput}) {
        for (size_t j = 0; j < rules.size(); ++j) {
          const RuleReach old = reference::AnalyseRule(chain, rules, j);
          ++kinds[static_cast<size_t>(old.kind)];
          ExpectSame(AnalyseRule(chain, rules, j), old,
                     "masks " + std::to_string(static_cast<int>(masks)) + " chain " +
                         std::to_string(n) + " rule " + std::to_string(j));
        }
      }
    }
  }
  // The chains exercise every verdict.
  for (const size_t k : kinds) EXPECT_GT(k, 20u);
}

TEST(ShadowingEquivalence, WholeLongChainsAsTheReferenceFindsThem) {
  for (const Masks masks : {Masks::kOneBit, Masks::kTwoBits, Masks::kFew}) {
    ChainMaker make{std::mt19937(2626 + static_cast<unsigned>(masks)), masks};
    const std::vector<RuleEntry> rules = make.Chain(200);
    const ChainAnalysis fast = AnalyseChain(chain::kForward, rules);
    const ChainAnalysis old = reference::AnalyseChain(chain::kForward, rules);
    ASSERT_EQ(fast.shadowed.size(), old.shadowed.size()) << static_cast<int>(masks);
    for (size_t i = 0; i < old.shadowed.size(); ++i) {
      EXPECT_EQ(fast.shadowed[i].rule, old.shadowed[i].rule);
      EXPECT_EQ(fast.shadowed[i].covering, old.shadowed[i].covering);
      EXPECT_EQ(fast.shadowed[i].redundant, old.shadowed[i].redundant);
    }
    ASSERT_EQ(fast.refused.size(), old.refused.size());
    for (size_t i = 0; i < old.refused.size(); ++i) {
      EXPECT_EQ(fast.refused[i].rule, old.refused[i].rule);
      EXPECT_EQ(fast.refused[i].refusal, old.refused[i].refusal);
    }
  }
}
