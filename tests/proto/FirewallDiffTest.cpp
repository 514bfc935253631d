// The readable difference of two firewalls, on a table of chains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/FirewallDiff.h"
#include "proto/RuleSummary.h"
#include "proto/Vocabulary.h"

namespace {
// Rule 'A' is "accept tcp any → any:1", 'B' ":2", and so on; lowercase
// letters are the same rule with source 10.0.0.0/8 instead of any; 'Z' is
// unlike all of them.
RuleEntry Letter(char c) {
  RuleEntry e = RuleEntry::NewRule();
  if (c == 'Z') {
    e.flags = action::kReject | protocol::kUdp;
    e.src = {1, 2, 3, 4};
    e.srcMask = e.dstMask = {255, 255, 255, 255};
    e.dst = {5, 6, 7, 8};
    e.ports[0] = 99;
    e.dstPortCount = 1;
    return e;
  }
  e.flags = action::kAccept | protocol::kTcp;
  const bool lower = c >= 'a' && c <= 'z';
  e.ports[0] = static_cast<uint16_t>((lower ? c - 'a' : c - 'A') + 1);
  e.dstPortCount = 1;
  if (lower) {
    e.src = {10, 0, 0, 0};
    e.srcMask = {255, 0, 0, 0};
  }
  return e;
}

ChainState Chain(const std::string& letters, uint16_t policy = action::kAccept) {
  ChainState c;
  c.policy = policy;
  for (char l : letters) c.rules.push_back(Letter(l));
  return c;
}

std::vector<std::string> Lines(const FirewallDiff& d) {
  std::vector<std::string> out;
  for (const DiffLine& l : DiffLines(d)) out.push_back(std::string(1, l.mark) + ' ' + l.text);
  return out;
}

std::vector<std::string> ForwardLines(const ChainState& before, const ChainState& after) {
  FirewallState a, b;
  a[chain::kForward] = before;
  b[chain::kForward] = after;
  return Lines(DiffFirewalls(a, b));
}
}  // namespace

TEST(FirewallDiff, ChainsOfRules) {
  const struct {
    const char* name;
    std::string before, after;
    std::vector<std::string> lines;
  } cases[] = {
      {"same rules", "ABC", "ABC", {}},
      {"both empty", "", "", {}},
      {"first rule into an empty chain", "", "A", {"+ forward rule 1: accept tcp any → any:1"}},
      {"every rule removed", "AB", "",
       {"- forward rule 1: accept tcp any → any:1", "- forward rule 2: accept tcp any → any:2"}},
      {"inserted in the middle", "ABC", "ABXC", {"+ forward rule 3: accept tcp any → any:24"}},
      {"appended", "AB", "ABC", {"+ forward rule 3: accept tcp any → any:3"}},
      {"deleted in the middle", "ABCD", "ABD", {"- forward rule 3: accept tcp any → any:3"}},
      {"moved to the end", "ABCDE", "BCDEA", {"~ forward rule 1 moved to 5: accept tcp any → any:1"}},
      {"moved to the front", "ABCDE", "EABCD", {"~ forward rule 5 moved to 1: accept tcp any → any:5"}},
      {"edited in place", "ABC", "AbC",
       {"~ forward rule 2 changed (source): accept tcp any → any:2, now accept tcp 10.0.0.0/8 → any:2"}},
      {"other ports are a change", "AB", "AX",
       {"~ forward rule 2 changed (destination ports): accept tcp any → any:2, now accept tcp any → any:24"}},
      {"an unlike rule in its place is a removal and an addition", "AB", "AZ",
       {"- forward rule 2: accept tcp any → any:2", "+ forward rule 2: reject udp 1.2.3.4 → 5.6.7.8:99"}},
      {"a duplicate dropped", "AAB", "AB", {"- forward rule 2: accept tcp any → any:1"}},
      {"a duplicate added", "AB", "ABA", {"+ forward rule 3: accept tcp any → any:1"}},
      {"removal and insertion in different places", "ABCDE", "AXBCE",
       {"+ forward rule 2: accept tcp any → any:24", "- forward rule 4: accept tcp any → any:4"}},
      {"swap of two neighbours", "ABC", "BAC", {"~ forward rule 1 moved to 2: accept tcp any → any:1"}},
      {"the same rule at both ends and removed between", "ABA", "AA",
       {"- forward rule 2: accept tcp any → any:2"}},
      {"a move between shared ends", "AXBCDY", "AXCDBY",
       {"~ forward rule 3 moved to 5: accept tcp any → any:2"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ForwardLines(Chain(c.before), Chain(c.after)), c.lines) << c.name;
}

TEST(FirewallDiff, FieldsThatDifferAndWhatNeverCounts) {
  const RuleEntry base = Letter('A');
  const auto with = [&](auto edit) {
    RuleEntry e = base;
    edit(e);
    return e;
  };
  const struct {
    const char* name;
    RuleEntry after;
    std::vector<std::string> fields;
  } cases[] = {
      {"counters and next", with([](RuleEntry& e) { e.packetCount = 5, e.byteCount = 9, e.next = 3; }), {}},
      {"action", with([](RuleEntry& e) { e.flags = action::kReject | protocol::kTcp; }), {"action"}},
      {"protocol", with([](RuleEntry& e) { e.flags = action::kAccept | protocol::kUdp; }), {"protocol"}},
      {"destination mask", with([](RuleEntry& e) { e.dstMask = {255, 255, 255, 255}; }), {"destination"}},
      {"a source port moves the destination's along",
       with([](RuleEntry& e) { e.srcPortCount = 1, e.ports[1] = e.ports[0], e.ports[0] = 7; }),
       {"source ports"}},
      {"range bit", with([](RuleEntry& e) { e.dstPortCount = 2, e.ports[1] = 9; }), {"destination ports"}},
      {"via and tos", with([](RuleEntry& e) { e.via = 1, e.tosXor = 4; }), {"via", "tos"}},
      {"an unused port slot and the tail", with([](RuleEntry& e) { e.ports[9] = 1, e.tail[0] = 1; }),
       {"other bits"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChangedFields(base, c.after), c.fields) << c.name;
    EXPECT_EQ(SameRule(base, c.after), c.fields.empty()) << c.name;
  }
}

TEST(FirewallDiff, PoliciesAndChainsInTheirOrder) {
  FirewallState a, b;
  a[chain::kInput] = Chain("A");
  b[chain::kInput] = Chain("", action::kBlock);
  b[chain::kOutput] = Chain("B");
  b[chain::kForward] = Chain("", action::kConvert);
  const FirewallDiff d = DiffFirewalls(a, b);
  EXPECT_EQ(Lines(d), (std::vector<std::string>{
                          "~ forward policy: accept → convert",
                          "+ output rule 1: accept tcp any → any:2",
                          "~ input policy: accept → block",
                          "- input rule 1: accept tcp any → any:1",
                      }));
  EXPECT_EQ(DiffSummary(d),
            "forward: policy accept → convert; output: rule 1 added (accept tcp any → any:2); "
            "input: policy accept → block, rule 1 removed (accept tcp any → any:1)");
  EXPECT_TRUE(DiffFirewalls(a, a).Empty());
  EXPECT_EQ(DiffSummary(DiffFirewalls(a, a)), "no change");
}

TEST(FirewallDiff, SummaryCountsSeveralChangesOfAChain) {
  FirewallState a, b;
  a[chain::kForward] = Chain("ABCDE");
  b[chain::kForward] = Chain("XYBCdEA");
  EXPECT_EQ(DiffSummary(DiffFirewalls(a, b)),
            "forward: 2 rules added, 1 moved, 1 changed");
}

TEST(FirewallDiff, LongChainsAlignAroundTheirChanges) {
  // 4096 rules with their counters set on one side only: one rule edited,
  // one removed, one added; nothing else may show.
  ChainState before, after;
  for (uint16_t i = 0; i < 4096; ++i) {
    RuleEntry e = RuleEntry::NewRule();
    e.flags = action::kAccept | protocol::kTcp;
    e.ports[0] = i;
    e.dstPortCount = 1;
    before.rules.push_back(e);
    e.packetCount = i;
    after.rules.push_back(e);
  }
  after.rules[100].flags = action::kBlock | protocol::kTcp;
  after.rules.erase(after.rules.begin() + 2000);
  after.rules.push_back(Letter('a'));
  const ChainDiff d = DiffChain(chain::kForward, before, after);
  ASSERT_EQ(d.rules.size(), 3u);
  EXPECT_EQ(d.rules[0].kind, RuleChangeKind::kChanged);
  EXPECT_EQ(d.rules[0].fields, std::vector<std::string>{"action"});
  EXPECT_EQ(d.rules[1].kind, RuleChangeKind::kRemoved);
  EXPECT_EQ(d.rules[1].before, 2000u);
  EXPECT_EQ(d.rules[2].kind, RuleChangeKind::kAdded);
  EXPECT_EQ(d.rules[2].after, 4095u);
}

TEST(RuleSummary, NetworksPortsAndVia) {
  RuleEntry e = RuleEntry::NewRule();
  e.flags = action::kConvert | protocol::kUdp;
  e.src = {192, 168, 1, 7};
  e.srcMask = {255, 255, 255, 255};
  e.dst = {10, 0, 0, 0};
  e.dstMask = {255, 0, 255, 0};
  e.srcPortCount = 2;
  e.dstPortCount = 2;
  e.ports = {1024, 2048, 53, 54};
  e.flags |= ruleflag::kSrcRange;
  e.via = 0x0100000A;  // 10.0.0.1 on the wire
  EXPECT_EQ(RuleSummary(e), "convert udp 192.168.1.7:1024-2048 → 10.0.0.0/255.0.255.0:53,54 via 10.0.0.1");
  EXPECT_EQ(RuleSummary(RuleEntry::NewRule()), "block all any → any");
}
