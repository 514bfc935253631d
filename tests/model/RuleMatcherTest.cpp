/*
 * Checks MatchPacket, which runs a packet down a chain and says whether a rule, the policy or a
 * refusal decides it. Fixed tables pin the first match, the reading of action flags and the rule
 * sets that must be refused. The last test draws chains and packets from RandomChains and holds
 * the matcher's rule index against BruteForce, a second reading of the same rules. The generator
 * has to make rules that the matcher accepts, since a refusal there ends the test.
 */
#include <gtest/gtest.h>

#include <random>

#include "model/RuleMatcher.h"
#include "tests/model/RuleTestRules.h"

using namespace ruletest;

namespace {
constexpr uint8_t kTcp = ipproto::kTcp, kUdp = ipproto::kUdp, kIcmp = ipproto::kIcmp;
constexpr uint8_t kGre = 47;

// A forward chain with every address mode, non-prefix masks, port lists,
// ranges, each protocol and each action.
std::vector<RuleEntry> ForwardChain() {
  return {
      // 1: class B source, one destination port
      R(protocol::kTcp, action::kAccept).Src("10.1.0.0", "255.255.0.0").DstPorts({22}),
      // 2: single host, a list of two source ports
      R(protocol::kUdp, action::kBlock).Src("192.168.7.9", "255.255.255.255").SrcPorts({53, 5353}),
      // 3: a mask that is no prefix: 172.*.0.*
      R(protocol::kAll, action::kConvert).Dst("172.16.0.99", "255.0.255.0"),
      // 4: class A destination, a range
      R(protocol::kTcp, action::kReject).Dst("10.0.0.0", "255.0.0.0").DstPorts({1000, 2000}, true),
      // 5: class C source, icmp
      R(protocol::kIcmp, action::kAccept).Src("192.168.1.0", "255.255.255.0"),
      // 6: both sides' ports, the source as a range; a source mask with a hole
      R(protocol::kUdp, action::kAccept)
          .Src("192.168.0.7", "255.255.0.255")
          .SrcPorts({1024, 1030}, true)
          .DstPorts({123, 1000, 5000}),
      // 7: two ports with the range bit clear are two single ports
      R(protocol::kTcp, action::kBlock).DstPorts({1024, 2048}),
  };
}

struct Case {
  const char* what;
  Packet packet;
  int rule;  // from 1; 0: the policy
  RuleAction action;
};

TEST(RuleMatcher, FirstMatchingRuleElseThePolicy) {
  const std::vector<RuleEntry> rules = ForwardChain();
  const Case cases[] = {
      {"class B source, its port", P(kTcp, "10.1.200.3", 40000, "8.8.8.8", 22), 1, RuleAction::kAccept},
      {"class B source, another port", P(kTcp, "10.1.200.3", 40000, "8.8.8.8", 23), 0, RuleAction::kReject},
      {"outside the class B", P(kTcp, "10.2.0.1", 40000, "8.8.8.8", 22), 0, RuleAction::kReject},
      {"the port rule is tcp only", P(kUdp, "10.1.200.3", 40000, "8.8.8.8", 22), 0, RuleAction::kReject},
      {"host, first listed port", P(kUdp, "192.168.7.9", 53, "1.1.1.1", 9), 2, RuleAction::kBlock},
      {"host, second listed port", P(kUdp, "192.168.7.9", 5353, "1.1.1.1", 9), 2, RuleAction::kBlock},
      {"host, a port between the listed ones", P(kUdp, "192.168.7.9", 54, "1.1.1.1", 9), 0, RuleAction::kReject},
      {"the host's neighbour", P(kUdp, "192.168.7.8", 53, "1.1.1.1", 9), 0, RuleAction::kReject},
      {"non-prefix mask, any second octet", P(kGre, "1.2.3.4", 0, "172.200.0.5", 0), 3, RuleAction::kConvert},
      {"non-prefix mask, third octet must be 0", P(kIcmp, "1.2.3.4", 0, "172.16.1.99", 0), 0, RuleAction::kReject},
      {"all protocols takes tcp on any port", P(kTcp, "1.2.3.4", 1, "172.16.0.1", 2), 3, RuleAction::kConvert},
      {"range start", P(kTcp, "1.2.3.4", 5, "10.9.9.9", 1000), 4, RuleAction::kReject},
      {"range end", P(kTcp, "1.2.3.4", 5, "10.9.9.9", 2000), 4, RuleAction::kReject},
      {"past the range", P(kTcp, "1.2.3.4", 5, "10.9.9.9", 2001), 0, RuleAction::kReject},
      {"icmp from the class C", P(kIcmp, "192.168.1.77", 0, "9.9.9.9", 0), 5, RuleAction::kAccept},
      {"tcp from the class C", P(kTcp, "192.168.1.77", 7, "9.9.9.9", 7), 0, RuleAction::kReject},
      {"icmp ignores the ports it carries none of", P(kIcmp, "192.168.1.77", 80, "9.9.9.9", 80), 5, RuleAction::kAccept},
      {"hole in the mask, both sides' ports", P(kUdp, "192.168.55.7", 1027, "9.9.9.9", 5000), 6, RuleAction::kAccept},
      {"hole in the mask, last octet differs", P(kUdp, "192.168.55.8", 1027, "9.9.9.9", 5000), 0, RuleAction::kReject},
      {"source port outside its range", P(kUdp, "192.168.55.7", 1031, "9.9.9.9", 5000), 0, RuleAction::kReject},
      {"destination port not listed", P(kUdp, "192.168.55.7", 1027, "9.9.9.9", 4999), 0, RuleAction::kReject},
      {"comma pair: first port", P(kTcp, "9.9.9.9", 1, "8.8.8.8", 1024), 7, RuleAction::kBlock},
      {"comma pair: no range between", P(kTcp, "9.9.9.9", 1, "8.8.8.8", 1500), 0, RuleAction::kReject},
      {"comma pair: second port", P(kTcp, "9.9.9.9", 1, "8.8.8.8", 2048), 7, RuleAction::kBlock},
      {"the earlier of two rules that match", P(kTcp, "10.1.0.1", 1, "172.16.0.5", 22), 1, RuleAction::kAccept},
  };
  for (const Case& c : cases) {
    const MatchResult r = MatchPacket(chain::kForward, rules, action::kReject, c.packet);
    ASSERT_NE(r.kind, MatchResult::Kind::kRefused) << c.what << ": " << r.refusal;
    if (c.rule == 0) {
      EXPECT_EQ(r.kind, MatchResult::Kind::kPolicy) << c.what;
      EXPECT_FALSE(r.rule) << c.what;
    } else {
      EXPECT_EQ(r.kind, MatchResult::Kind::kRule) << c.what;
      EXPECT_EQ(r.rule, static_cast<size_t>(c.rule - 1)) << c.what;
    }
    EXPECT_EQ(r.action, c.action) << c.what;
  }
}

// Each chain holds one rule without address or port, so the packet meets it and the result shows
// only how its flags are read. With 0x0004 set the rule accepts, or converts if 0x0200 is set as
// well, and 0x0100 makes no difference. Without 0x0004, 0x0100 alone means reject, while 0 and
// 0x0200 mean block.
TEST(RuleMatcher, ActionsAreReadAsTheirNamesAre) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0x0004, "accept"}, {0x0104, "accept"}, {0x0204, "convert"}, {0x0304, "convert"},
      {0x0100, "reject"}, {0x0000, "block"},  {0x0200, "block"},
  };
  for (const auto& [flags, name] : cases) {
    const std::vector<RuleEntry> rules = {R(protocol::kAll, flags)};
    const MatchResult r = MatchPacket(chain::kForward, rules, action::kAccept,
                                      P(kTcp, "1.1.1.1", 1, "2.2.2.2", 2));
    EXPECT_EQ(RuleActionName(r.action), name) << flags;
  }
}

// A refusal must name the rule by index, or no rule when it is the policy, and carry a text. The
// packet need not match the refused rule: in the icmp case the tcp packet to port 80 passes rule
// 0, which wants port 1, and rule 1 is refused although its protocol is not the packet's.
TEST(RuleMatcher, SaysSoWhereTheKernelBackendRefuses) {
  const Packet tcp = P(kTcp, "10.0.0.1", 1000, "10.0.0.2", 80);
  struct Refusal {
    const char* what;
    uint16_t chain;
    std::vector<RuleEntry> rules;
    uint16_t policy;
    std::optional<size_t> rule;  // the refused rule; none: the policy
  };
  const Refusal cases[] = {
      {"ports with all protocols", chain::kForward,
       {R(protocol::kAll, action::kAccept).DstPorts({80})}, action::kAccept, 0},
      {"ports with icmp", chain::kForward,
       {R(protocol::kTcp, action::kBlock).DstPorts({1}), R(protocol::kIcmp, action::kAccept).DstPorts({80})},
       action::kAccept, 1},
      {"a range that ends before it starts", chain::kForward,
       {R(protocol::kTcp, action::kAccept).DstPorts({2000, 1000}, true)}, action::kAccept, 0},
      {"a range bit with three ports", chain::kForward,
       {R(protocol::kTcp, action::kAccept).DstPorts({8088, 8090, 8092}, true)}, action::kAccept, 0},
      {"convert on input", chain::kInput, {R(protocol::kAll, action::kConvert)}, action::kAccept, 0},
      {"convert policy on output", chain::kOutput, {}, action::kConvert, std::nullopt},
  };
  for (const Refusal& c : cases) {
    const MatchResult r = MatchPacket(c.chain, c.rules, c.policy, tcp);
    EXPECT_EQ(r.kind, MatchResult::Kind::kRefused) << c.what;
    EXPECT_EQ(r.rule, c.rule) << c.what;
    EXPECT_FALSE(r.refusal.empty()) << c.what;
  }
  // A refused rule after the one met is never reached.
  const std::vector<RuleEntry> rules = {R(protocol::kAll, action::kBlock),
                                        R(protocol::kAll, action::kConvert)};
  EXPECT_EQ(MatchPacket(chain::kInput, rules, action::kAccept, tcp).kind,
            MatchResult::Kind::kRule);
}

// The matcher against a plain reading of the rule, bit by bit and port by
// port, on random chains whose packets are drawn near the rules' addresses.
class BruteForce {
 public:
  static bool Matches(const RuleEntry& e, const Packet& p) {
    for (int bit = 0; bit < 32; ++bit) {
      const int byte = bit / 8, shift = 7 - bit % 8;
      auto b = [&](const IPv4& a) { return (a[byte] >> shift) & 1; };
      if (b(e.srcMask) && b(p.src) != b(e.src)) return false;
      if (b(e.dstMask) && b(p.dst) != b(e.dst)) return false;
    }
    const int code = e.flags & 3;
    const int proto = code == 1 ? 6 : code == 2 ? 17 : code == 3 ? 1 : -1;
    if (proto >= 0 && proto != p.protocol) return false;
    // Ports are left out for other protocols. That fits the generated chains, where only tcp and
    // udp rules have ports, and such a rule has already turned down a packet of another protocol.
    if (p.protocol != 6 && p.protocol != 17) return true;
    // Both sides share one ports array, source ports first, so destination ports start at index
    // srcPortCount. Each side has its own range bit, 0x0008 for source and 0x0010 for destination.
    return InSide(e, 0, e.srcPortCount, e.flags & 0x0008, p.srcPort) &&
           InSide(e, e.srcPortCount, e.dstPortCount, e.flags & 0x0010, p.dstPort);
  }
  static std::optional<size_t> FirstMatch(const std::vector<RuleEntry>& rules, const Packet& p) {
    for (size_t i = 0; i < rules.size(); ++i)
      if (Matches(rules[i], p)) return i;
    return std::nullopt;
  }

 private:
  // No ports means any port. With the range bit and two ports, the first entry tests the whole
  // span and the second is skipped, its value having served as the end: 20 and 80 as a range take
  // 25, as a list they take just 20 and 80.
  static bool InSide(const RuleEntry& e, size_t first, size_t count, bool range, uint16_t port) {
    if (count == 0) return true;
    for (size_t i = first; i < first + count; ++i) {
      const bool rangeEnd = range && i == first + 1;
      if (rangeEnd) continue;
      const bool rangeStart = range && i == first && count == 2;
      if (rangeStart ? e.ports[i] <= port && port <= e.ports[i + 1] : e.ports[i] == port)
        return true;
    }
    return false;
  }
};

// The seed fixes the sequence of draws for a given standard library, so a failing chain and packet
// number can be met again. An added or reordered draw changes what is generated after it.
class RandomChains {
 public:
  explicit RandomChains(uint32_t seed) : m_rng(seed) {}

  RuleEntry Rule() {
    const uint16_t proto = Pick({protocol::kAll, protocol::kTcp, protocol::kUdp, protocol::kIcmp});
    const uint16_t act = Pick({action::kAccept, action::kBlock, action::kReject, action::kConvert});
    R r(proto, act);
    r.e.src = Address();
    r.e.dst = Address();
    r.e.srcMask = Mask();
    r.e.dstMask = Mask();
    // Ports go only on tcp and udp rules; with all protocols or icmp the matcher would refuse the
    // rule and the comparison would stop.
    if (proto == protocol::kTcp || proto == protocol::kUdp) {
      Side(r, false);
      Side(r, true);
    }
    return r;
  }
  // The packet is built from one rule of the chain, so that it tends to match that rule or miss it
  // by a single bit or port. The list must not be empty, because Below(0) would draw from the
  // whole 32-bit range and index past the end.
  Packet PacketNear(const std::vector<RuleEntry>& rules) {
    const RuleEntry& e = rules[Below(static_cast<uint32_t>(rules.size()))];
    Packet p;
    p.protocol = Pick<uint8_t>({ipproto::kTcp, ipproto::kUdp, ipproto::kIcmp, kGre});
    p.src = Flip(e.src);
    p.dst = Flip(e.dst);
    p.srcPort = PortNear(e, false);
    p.dstPort = PortNear(e, true);
    return p;
  }
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_rng); }

 private:
  template <typename T>
  T Pick(std::initializer_list<T> items) {
    return *(items.begin() + Below(static_cast<uint32_t>(items.size())));
  }
  // Few distinct values, so that rules and packets meet often.
  IPv4 Address() { return {Pick<uint8_t>({10, 192}), Pick<uint8_t>({0, 1, 168}), 0, Pick<uint8_t>({0, 1, 7})}; }
  IPv4 Mask() {
    return Pick<IPv4>({{0, 0, 0, 0}, {255, 0, 0, 0}, {255, 255, 0, 0}, {255, 255, 255, 0},
                       {255, 255, 255, 255}, {255, 0, 255, 0}, {255, 255, 0, 255}, {0, 0, 0, 1}});
  }
  // Up to three ports; two of them a range (in order) half the time.
  void Side(R& r, bool destination) {
    std::vector<uint16_t> ports(Below(4));
    for (uint16_t& p : ports) p = Pick<uint16_t>({20, 22, 25, 80, 443, 1024, 2048, 65535, 0});
    const bool range = ports.size() == 2 && Below(2) == 0;
    // An end below its start would get the rule refused. Equal ports may stay: 22 to 22 is a range
    // of one port.
    if (range && ports[0] > ports[1]) std::swap(ports[0], ports[1]);
    destination ? r.DstPorts(ports, range) : r.SrcPorts(ports, range);
  }
  IPv4 Flip(IPv4 a) {
    if (Below(3) == 0) a[Below(4)] ^= static_cast<uint8_t>(1u << Below(8));
    return a;
  }
  uint16_t PortNear(const RuleEntry& e, bool destination) {
    const size_t count = destination ? e.dstPortCount : e.srcPortCount;
    const size_t first = destination ? e.srcPortCount : 0;
    const uint16_t base = count ? e.ports[first + Below(static_cast<uint32_t>(count))] : 80;
    // The cast wraps at both ends, so port 0 less 1 becomes 65535 and 65535 plus 500 becomes 499.
    // Zero stands twice in the list, so the base port itself comes up two times in five.
    return static_cast<uint16_t>(base + Pick<int>({-1, 0, 0, 1, 500}));
  }

  std::mt19937 m_rng;
};

TEST(RuleMatcher, AgreesWithABruteForceReadingOnRandomChains) {
  RandomChains gen(20261218);
  size_t decidedByRules = 0, decidedByPolicy = 0;
  for (int chainNo = 0; chainNo < 300; ++chainNo) {
    std::vector<RuleEntry> rules(1 + gen.Below(12));
    for (RuleEntry& e : rules) e = gen.Rule();
    for (int n = 0; n < 40; ++n) {
      const Packet p = gen.PacketNear(rules);
      const MatchResult r = MatchPacket(chain::kForward, rules, action::kBlock, p);
      ASSERT_NE(r.kind, MatchResult::Kind::kRefused) << r.refusal;
      const std::optional<size_t> expected = BruteForce::FirstMatch(rules, p);
      ASSERT_EQ(r.rule, expected) << "chain " << chainNo << " packet " << n;
      (expected ? decidedByRules : decidedByPolicy)++;
    }
  }
  // Both outcomes must have been exercised for the comparison to mean much.
  EXPECT_GT(decidedByRules, 1000u);
  EXPECT_GT(decidedByPolicy, 1000u);
}
}  // namespace
