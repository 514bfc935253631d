/*
 * Tests the analysis that finds rules no packet can reach, from single rules up to the grey rows
 * of the rule list. For a rule that can be reached AnalyseRule gives a witness packet, for a
 * shadowed one the earlier rules that take its packets, and MatchPacket judges these answers. The
 * list tests feed the findings through ShadowRowLooks into a fake list box. With a post function
 * the analysis runs in the background, so PostedQueue holds its results until the test runs them,
 * which fixes the order of events.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "model/PacketText.h"
#include "model/RuleListAnalysis.h"
#include "model/RuleShadowing.h"
#include "support/FakeControls.h"
#include "tests/model/RuleTestRules.h"

using namespace ruletest;

namespace {
constexpr const char* kHost = "255.255.255.255";
constexpr const char* kAny = "0.0.0.0";

template <typename T>
T Pick(std::mt19937& rng, std::initializer_list<T> items) {
  return *(items.begin() + std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng));
}

struct Case {
  const char* what;
  std::vector<RuleEntry> rules;  // the last one is examined
  RuleReach::Kind kind;
  // Lists the rules that are first to take some of the examined rule's packets, in chain order. A
  // rule appears even if a later one would cover everything: after the tcp and udp rules, the
  // block rule for all protocols takes only what is left, and so all three are named. Rules that
  // get none of the packets are left out.
  std::vector<size_t> covering;  // from 0
  // True only where each covering rule has the examined rule's own action, so that its packets
  // still get what it would have given them.
  bool redundant;
};

TEST(RuleShadowing, CoveredRulesAndWhatCoversThem) {
  using K = RuleReach::Kind;
  const Case cases[] = {
      {"a host under its network's rule, same action",
       {R(protocol::kAll, action::kAccept).Src("10.1.0.0", "255.255.0.0"),
        R(protocol::kAll, action::kAccept).Src("10.1.2.3", kHost)},
       K::kShadowed, {0}, true},
      {"a host under its network's rule, another action",
       {R(protocol::kAll, action::kBlock).Src("10.1.0.0", "255.255.0.0"),
        R(protocol::kTcp, action::kAccept).Src("10.1.2.3", kHost).DstPorts({22})},
       K::kShadowed, {0}, false},
      {"a network is not under one of its hosts",
       {R(protocol::kAll, action::kBlock).Src("10.1.2.3", kHost),
        R(protocol::kAll, action::kAccept).Src("10.1.0.0", "255.255.0.0")},
       K::kReached, {}, false},
      {"a port under a range",
       {R(protocol::kTcp, action::kReject).DstPorts({1000, 2000}, true),
        R(protocol::kTcp, action::kAccept).DstPorts({1500})},
       K::kShadowed, {0}, false},
      {"not shadowed because of one port",
       {R(protocol::kTcp, action::kAccept).DstPorts({80, 8080}),
        R(protocol::kTcp, action::kAccept).DstPorts({80, 443})},
       K::kReached, {}, false},
      {"a range and a port of another rule together",
       {R(protocol::kUdp, action::kBlock).DstPorts({100, 200}, true),
        R(protocol::kUdp, action::kBlock).DstPorts({53}),
        R(protocol::kUdp, action::kBlock).DstPorts({53, 150})},
       K::kShadowed, {0, 1}, true},
      {"a range bit with three ports is refused, not read as a range",
       {R(protocol::kUdp, action::kBlock).DstPorts({100, 200, 53}, true)},
       K::kRefused, {}, false},
      {"tcp under all protocols",
       {R(protocol::kAll, action::kAccept).Dst("192.168.1.0", "255.255.255.0"),
        R(protocol::kTcp, action::kAccept).Dst("192.168.1.9", kHost).DstPorts({80})},
       K::kShadowed, {0}, true},
      {"all protocols is not under tcp",
       {R(protocol::kTcp, action::kAccept), R(protocol::kAll, action::kAccept)},
       K::kReached, {}, false},
      {"a mask that is no prefix",
       {R(protocol::kAll, action::kBlock).Src("10.0.2.0", "255.0.255.0"),
        R(protocol::kAll, action::kBlock).Src("10.77.2.5", kHost)},
       K::kShadowed, {0}, true},
      {"a rule not covering on one side",
       {R(protocol::kAll, action::kBlock).Src("10.0.0.0", "255.0.0.0").Dst("10.0.0.0", "255.0.0.0"),
        R(protocol::kAll, action::kBlock).Src("10.1.1.1", kHost)},
       K::kReached, {}, false},
      {"two halves of a network together",
       {R(protocol::kAll, action::kAccept).Src("10.0.0.0", "255.128.0.0"),
        R(protocol::kAll, action::kAccept).Src("192.168.0.0", "255.255.0.0"),
        R(protocol::kAll, action::kAccept).Src("10.128.0.0", "255.128.0.0"),
        R(protocol::kAll, action::kAccept).Src("10.0.0.0", "255.0.0.0")},
       K::kShadowed, {0, 2}, true},
      {"tcp, udp and the rest together, one of another action",
       {R(protocol::kTcp, action::kAccept), R(protocol::kUdp, action::kAccept),
        R(protocol::kAll, action::kBlock).Src(kAny, kAny), R(protocol::kAll, action::kAccept)},
       K::kShadowed, {0, 1, 2}, false},
      {"two ranges leave port 0 open",
       {R(protocol::kTcp, action::kAccept).DstPorts({1, 1000}, true),
        R(protocol::kTcp, action::kAccept).DstPorts({1001, 65535}, true),
        R(protocol::kTcp, action::kAccept)},
       K::kReached, {}, false},
      {"a rule the kernel refuses covers nothing",
       {R(protocol::kAll, action::kAccept).DstPorts({80}), R(protocol::kTcp, action::kAccept).DstPorts({80})},
       K::kReached, {}, false},
      {"a refused rule is not analysed",
       {R(protocol::kAll, action::kAccept), R(protocol::kIcmp, action::kAccept).DstPorts({80})},
       K::kRefused, {}, false},
  };
  for (const Case& c : cases) {
    const size_t last = c.rules.size() - 1;
    const RuleReach r = AnalyseRule(chain::kForward, c.rules, last);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    EXPECT_EQ(r.covering, c.covering) << c.what;
    if (c.kind == K::kShadowed) {
      EXPECT_EQ(r.redundant, c.redundant) << c.what;
    }
    if (c.kind == K::kReached) {
      // The witness is a packet that really reaches the rule (past any
      // rule that the kernel refuses, which the matcher stops at).
      ASSERT_TRUE(r.witness) << c.what;
      // In the case of the two ranges the witness has to use destination port 0, as 1 to 1000 and
      // 1001 to 65535 take all the others.
      const MatchResult m = MatchPacket(chain::kForward, c.rules, action::kAccept, *r.witness);
      if (m.kind == MatchResult::Kind::kRefused)
        EXPECT_TRUE(RuleMatches(c.rules[last], *r.witness)) << c.what;
      else
        EXPECT_EQ(m.rule, last) << c.what;
    }
  }
}

TEST(RuleShadowing, ChainAnalysisListsShadowedAndRefusedRulesInOrder) {
  const std::vector<RuleEntry> rules = {
      R(protocol::kAll, action::kAccept).Src("10.0.0.0", "255.0.0.0"),
      R(protocol::kAll, action::kAccept).Src("10.1.0.0", "255.255.0.0"),
      R(protocol::kAll, action::kConvert),
      R(protocol::kTcp, action::kBlock).Src("10.9.9.9", kHost),
  };
  // Rule 1 lies under rule 0 with the same action, so it is redundant. Rule 3 would block what
  // rule 0 accepts, so it never takes effect. The convert rule for all protocols stands before
  // rule 3 too, yet is not among its covers, as rule 0 leaves it nothing.
  const ChainAnalysis forward = AnalyseChain(chain::kForward, rules);
  ASSERT_EQ(forward.shadowed.size(), 2u);
  EXPECT_EQ(forward.shadowed[0].rule, 1u);
  EXPECT_TRUE(forward.shadowed[0].redundant);
  EXPECT_EQ(forward.shadowed[1].rule, 3u);
  EXPECT_EQ(forward.shadowed[1].covering, std::vector<size_t>{0});
  EXPECT_FALSE(forward.shadowed[1].redundant);
  EXPECT_TRUE(forward.AnyNeverTakesEffect());
  EXPECT_TRUE(forward.refused.empty());
  EXPECT_EQ(forward.Find(2), nullptr);
  // Find points into the shadowed list itself, so the pointer lasts no longer than the analysis it
  // came from.
  EXPECT_EQ(forward.Find(3), &forward.shadowed[1]);

  // On input the convert rule cannot be installed, and so covers nothing.
  const ChainAnalysis input = AnalyseChain(chain::kInput, rules);
  ASSERT_EQ(input.refused.size(), 1u);
  EXPECT_EQ(input.refused[0].rule, 2u);
  ASSERT_EQ(input.shadowed.size(), 2u);
  EXPECT_EQ(input.shadowed[1].covering, std::vector<size_t>{0});

  const std::vector<RuleEntry> redundantOnly = {rules[0], rules[1]};
  // A redundant rule alone does not count as never taking effect, since its packets still get its
  // action.
  EXPECT_FALSE(AnalyseChain(chain::kForward, redundantOnly).AnyNeverTakesEffect());
}

// On random chains: every witness reaches its rule, and every packet drawn
// from a shadowed rule's own packets is taken first by one of its covering
// rules, with the action the finding claims.
TEST(RuleShadowing, FindingsHoldForPacketsOnRandomChains) {
  std::mt19937 rng(1812);
  auto below = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
  auto rule = [&] {
    const uint16_t proto = Pick(rng, {protocol::kAll, protocol::kTcp, protocol::kUdp, protocol::kIcmp});
    R r(proto, Pick(rng, {action::kAccept, action::kBlock}));
    const IPv4 masks[] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {255, 255, 0, 0}, {255, 128, 0, 0},
                          {255, 0, 255, 0}, {255, 255, 255, 255}};
    r.e.src = {10, Pick<uint8_t>(rng, {0, 1, 128}), Pick<uint8_t>(rng, {0, 2}), 1};
    r.e.srcMask = masks[below(6)];
    r.e.dstMask = masks[below(6)];
    if (proto == protocol::kTcp || proto == protocol::kUdp) {
      // About half the tcp and udp rules get two destination ports, as a range or a list. The
      // first is at most 1000 and the second at least 1000, so a range cannot end before it
      // starts; 1000 to 1000 is one port.
      if (below(2))
        r.DstPorts({Pick<uint16_t>(rng, {1, 80, 1000}), Pick<uint16_t>(rng, {1000, 2000, 65535})},
                   below(2) == 1);
    }
    return RuleEntry(r);
  };
  // A packet the rule matches: its fixed bits, random elsewhere.
  auto inside = [&](const RuleEntry& e) {
    Packet p;
    const auto proto = IpProtocolOf(e.flags & protocol::kMask);
    p.protocol = proto ? *proto : Pick<uint8_t>(rng, {ipproto::kTcp, ipproto::kUdp, ipproto::kIcmp, 47});
    for (size_t i = 0; i < 4; ++i) {
      const auto noise = static_cast<uint8_t>(Pick<uint32_t>(rng, {0, 1, 128, 255, below(256)}));
      // Fixed bits come from the rule, free bits from the noise. With octet 1, mask octet 128 and
      // noise 255 the result is 0 | 127 = 127, still in the lower half that the mask asks for.
      p.src[i] = static_cast<uint8_t>((e.src[i] & e.srcMask[i]) | (noise & ~e.srcMask[i]));
      p.dst[i] = static_cast<uint8_t>((e.dst[i] & e.dstMask[i]) | (noise & ~e.dstMask[i]));
    }
    p.srcPort = static_cast<uint16_t>(below(65536));
    const std::vector<PortRange> d = DestinationPorts(e);
    const PortRange r = d.empty() ? PortRange{0, 65535} : d[below(static_cast<uint32_t>(d.size()))];
    // The 1 counts both ends: 1000 to 2000 gives 1001 values, and 0 to 65535 gives 65536, which
    // would not fit in 16 bits but does in the unsigned sum.
    p.dstPort = static_cast<uint16_t>(r.first + below(r.last - r.first + 1u));
    return p;
  };

  size_t shadowed = 0, reached = 0;
  for (int n = 0; n < 400; ++n) {
    std::vector<RuleEntry> rules(2 + below(8));
    for (RuleEntry& e : rules) e = rule();
    for (size_t j = 0; j < rules.size(); ++j) {
      const RuleReach r = AnalyseRule(chain::kForward, rules, j);
      ASSERT_NE(r.kind, RuleReach::Kind::kUndecided);
      if (r.kind == RuleReach::Kind::kReached) {
        ++reached;
        ASSERT_EQ(MatchPacket(chain::kForward, rules, action::kBlock, *r.witness).rule, j);
        continue;
      }
      ++shadowed;
      const RuleAction own = ActionOf(rules[j].flags);
      for (int k = 0; k < 50; ++k) {
        const Packet p = inside(rules[j]);
        ASSERT_TRUE(RuleMatches(rules[j], p));
        const MatchResult m = MatchPacket(chain::kForward, rules, action::kBlock, p);
        // Rule j matches the packet, so the chain must decide it by a rule, and the finding is
        // true only if an earlier one does so. That rule must also be in the covering list, or a
        // note built from the list would name the wrong rules.
        ASSERT_TRUE(m.rule && *m.rule < j) << "chain " << n << " rule " << j;
        ASSERT_NE(std::find(r.covering.begin(), r.covering.end(), *m.rule), r.covering.end());
        if (r.redundant) {
          ASSERT_EQ(m.action, own);
        }
      }
    }
  }
  EXPECT_GT(shadowed, 300u);
  EXPECT_GT(reached, 300u);
}
}  // namespace

TEST(RuleShadowing, ShadowedRowsAreGreyWithANoteNamingTheirCover) {
  FakeListBox box;
  CRuleList list;
  list.SetListBox(&box);
  const RuleEntry rules[] = {
      R(protocol::kAll, action::kBlock).Src("10.0.0.0", "255.128.0.0"),
      R(protocol::kAll, action::kAccept).Src("10.128.0.0", "255.128.0.0"),
      R(protocol::kTcp, action::kAccept).Src("10.1.2.3", kHost),   // under rule 1 alone
      R(protocol::kAll, action::kAccept).Src("10.0.0.0", "255.0.0.0"),  // under 1 and 2
      R(protocol::kAll, action::kAccept).Src("10.128.9.9", kHost),  // under rule 2 alone
      R(protocol::kAll, action::kAccept),
  };
  for (const RuleEntry& e : rules) list.AddEntry(std::make_unique<RuleEntry>(e));
  // A null post function leaves the analysis no way to report back later, so the looks must be
  // right in this first redraw.
  list.SetRowLooks(ShadowRowLooks(chain::kForward, std::make_shared<ChainAnalyses>(nullptr)));
  list.Redraw();
  ASSERT_EQ(box.looks.size(), 6u);
  // Notes count rules from 1. Rule 4 needs both halves of its network, 10.0 to 10.127 and 10.128
  // to 10.255; as one of them blocks, the note says that it never takes effect. Rule 5 is accepted
  // by rule 2 just as it would accept, hence redundant.
  const std::pair<bool, const char*> expected[] = {
      {false, ""},
      {false, ""},
      {true, "Never takes effect: rule 1 (block) takes all its packets first"},
      {true, "Never takes effect: rules 1 (block) and 2 (accept) take all its packets first"},
      {true, "Redundant: rule 2 (accept) takes all its packets first"},
      {false, ""},
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(box.looks[i].dimmed, expected[i].first) << i;
    EXPECT_EQ(box.looks[i].note, expected[i].second) << i;
  }
}

namespace {
// The windows' thread of a test: what the worker posts waits here until the
// test runs it.
class PostedQueue {
 public:
  // The returned function may be called from the worker's thread and holds a plain pointer to the
  // queue, so the queue has to outlive whoever posts. The tests therefore need it declared before
  // the analyses: locals are destroyed in reverse order.
  ChainAnalyses::Post Post() {
    return [this](std::function<void()> f) {
      const std::lock_guard lock(m_mutex);
      m_posted.push_back(std::move(f));
      m_wake.notify_all();
    };
  }
  // Waits for the next posted function and runs it here.
  void RunNext() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return !m_posted.empty(); });
    std::function<void()> f = std::move(m_posted.front());
    m_posted.erase(m_posted.begin());
    // Unlocked before the call, because a posted function that itself posts would otherwise lock a
    // mutex this thread already holds.
    lock.unlock();
    f();
  }
  size_t Waiting() {
    const std::lock_guard lock(m_mutex);
    return m_posted.size();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<std::function<void()>> m_posted;
};

std::vector<RuleEntry> HostUnderItsNetwork() {
  return {R(protocol::kAll, action::kBlock).Src("10.0.0.0", "255.0.0.0"),
          R(protocol::kAll, action::kAccept).Src("10.1.2.3", kHost)};
}
}  // namespace

TEST(RuleShadowing, RowsTurnGreyWhenTheBackgroundAnalysisIsReady) {
  PostedQueue windows;
  const auto analyses = std::make_shared<ChainAnalyses>(windows.Post());
  FakeListBox box;
  CRuleList list;
  list.SetListBox(&box);
  for (const RuleEntry& e : HostUnderItsNetwork()) list.AddEntry(std::make_unique<RuleEntry>(e));
  list.SetRowLooks(ShadowRowLooks(chain::kForward, analyses));
  list.Redraw();
  // The redraw did not wait: plain rows until the analysis is posted back.
  EXPECT_FALSE(box.looks[1].dimmed);
  windows.RunNext();
  EXPECT_TRUE(box.looks[1].dimmed);
  EXPECT_EQ(box.looks[1].note, "Never takes effect: rule 1 (block) takes all its packets first");

  // A refresh of the same rules with new counters is drawn grey at once.
  list.At(1)->packetCount = 99;
  // Emptied so that the grey seen below must come from this redraw. No new work may be queued
  // either, as counters have no bearing on what a rule matches.
  box.looks.clear();
  list.Redraw();
  EXPECT_TRUE(box.looks[1].dimmed);
  EXPECT_EQ(windows.Waiting(), 0u);

  // Another chain's analysis of the same rules is its own: the rule the
  // kernel refuses on input (convert) covers nothing there.
  CRuleList input;
  FakeListBox inputBox;
  input.SetListBox(&inputBox);
  input.AddEntry(std::make_unique<RuleEntry>(R(protocol::kAll, action::kConvert)));
  input.AddEntry(std::make_unique<RuleEntry>(R(protocol::kTcp, action::kAccept)));
  input.SetRowLooks(ShadowRowLooks(chain::kInput, analyses));
  input.Redraw();
  // Waits for the input chain's result before looking; without it the plain row would prove
  // nothing, as rows are plain until then.
  windows.RunNext();
  EXPECT_FALSE(inputBox.looks[1].dimmed);
}

TEST(RuleShadowing, AListGoneBeforeItsAnalysisIsReadyIsLeftAlone) {
  PostedQueue windows;
  auto analyses = std::make_shared<ChainAnalyses>(windows.Post());
  {
    FakeListBox box;
    CRuleList list;
    list.SetListBox(&box);
    for (const RuleEntry& e : HostUnderItsNetwork()) list.AddEntry(std::make_unique<RuleEntry>(e));
    list.SetRowLooks(ShadowRowLooks(chain::kForward, analyses));
    list.Redraw();
  }
  windows.RunNext();  // finds the list gone
  // And the analyses themselves gone before what they posted runs.
  CRuleList other;
  FakeListBox otherBox;
  other.SetListBox(&otherBox);
  other.AddEntry(std::make_unique<RuleEntry>(R(protocol::kTcp, action::kAccept)));
  other.SetRowLooks(ShadowRowLooks(chain::kOutput, analyses));
  other.Redraw();
  while (windows.Waiting() == 0) std::this_thread::yield();
  // Taking the looks away lets go of any share they hold in the analyses, so that the reset can
  // end them while the result is still queued.
  other.SetRowLooks(nullptr);
  analyses.reset();
  // Emptied last, so that the final check sees only what the queued function draws, which must be
  // nothing.
  otherBox.looks.clear();
  windows.RunNext();
  EXPECT_TRUE(otherBox.looks.empty());
}
