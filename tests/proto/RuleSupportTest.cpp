/*
 * Checks which rule entries and chain policies the kernel can express, down to the exact text of a
 * rule's refusal, and how the flags, ports and TOS masks of an entry are read. Two helpers build
 * entries from the new-rule defaults, so a case differs from them just in what it is about. The
 * refusal cases sit in tables that pair an input with the expected outcome; the last test reads
 * ports, actions and DSCP values directly, as they are matched.
 */
#include <gtest/gtest.h>

#include "proto/RuleSupport.h"
#include "proto/Vocabulary.h"

namespace {
RuleEntry Rule(uint16_t flags) {
  RuleEntry e = RuleEntry::NewRule();
  e.flags = flags;
  return e;
}

// Source and destination ports share one array, source first, and the two counts tell where one
// list ends. {1024} and {80, 443} give the slots 1024, 80, 443 with counts 1 and 2. Callers keep
// to ten ports in total.
RuleEntry WithPorts(uint16_t flags, std::initializer_list<uint16_t> src,
                    std::initializer_list<uint16_t> dst) {
  RuleEntry e = Rule(flags);
  size_t i = 0;
  for (uint16_t p : src) e.ports[i++] = p;
  for (uint16_t p : dst) e.ports[i++] = p;
  e.srcPortCount = static_cast<uint16_t>(src.size());
  e.dstPortCount = static_cast<uint16_t>(dst.size());
  return e;
}
}  // namespace

TEST(RuleSupport, RefusesWhatTheKernelCannotSayAndNamesWhy) {
  const uint16_t tcp = protocol::kTcp, udp = protocol::kUdp, icmp = protocol::kIcmp;
  RuleEntry via = Rule(action::kAccept);
  via.via = 0x0100000A;
  RuleEntry viaDevice = Rule(action::kAccept);
  viaDevice.viaDevice = 7;  // carried, no effect
  RuleEntry oddBits = Rule(action::kAccept | 0x8040);
  oddBits.next = 9;
  oddBits.padding = 3;
  oddBits.tail = {1, 2, 3, 4, 5, 6};
  RuleEntry flipTos = Rule(action::kAccept);
  flipTos.tosXor = 0x10;
  RuleEntry dscp = Rule(action::kAccept);
  // An and-mask of 0x03 keeps the two ECN bits and clears the six above them, which the xor-mask
  // then sets: 46 << 2 is 0xB8.
  dscp.tosAnd = 0x03;
  dscp.tosXor = 46 << 2;
  RuleEntry dscpTouchingEcn = dscp;
  // 0xB8 | 0x01 is 0xB9, which would also flip an ECN bit, so setting a DSCP value no longer
  // describes it.
  dscpTouchingEcn.tosXor |= 0x01;
  RuleEntry partialAnd = Rule(action::kAccept);
  partialAnd.tosAnd = 0x0F;
  RuleEntry eleven = WithPorts(tcp | action::kAccept, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10});
  // Ten ports are written above, then the destination count goes from 4 to 5. The counts now claim
  // 6 + 5 = 11 ports without an eleventh being stored.
  eleven.dstPortCount = 5;
  RuleEntry oneRange = WithPorts(tcp | action::kAccept | ruleflag::kDstRange, {}, {80});
  RuleEntry backRange = WithPorts(udp | action::kAccept | ruleflag::kSrcRange, {2048, 1024}, {});
  // Shown as "8088,8090,8092": a range would let 8089 through.
  RuleEntry threeRange = WithPorts(tcp | action::kAccept | ruleflag::kDstRange, {}, {8088, 8090, 8092});
  RuleEntry fourRange = WithPorts(udp | action::kAccept | ruleflag::kSrcRange, {1, 5, 7, 9}, {80});

  const struct {
    const char* name;
    uint16_t chain;
    RuleEntry entry;
    const char* reason;  // nullptr: supported
  } cases[] = {
      {"plain accept", chain::kInput, Rule(action::kAccept), nullptr},
      {"convert in forward", chain::kForward, Rule(action::kConvert), nullptr},
      {"convert in input", chain::kInput, Rule(action::kConvert),
       "convert is only possible in the forward chain"},
      {"convert in output", chain::kOutput, Rule(action::kConvert | tcp),
       "convert is only possible in the forward chain"},
      {"masquerade bit without accept is a block", chain::kOutput, Rule(0x0200), nullptr},
      {"via address", chain::kForward, via, "a via address is set"},
      {"via device and bits without meaning", chain::kForward, viaDevice, nullptr},
      {"odd bits, next link, padding, tail", chain::kInput, oddBits, nullptr},
      {"tcp ports", chain::kInput, WithPorts(tcp | action::kAccept, {1024}, {80, 443}), nullptr},
      {"ports with all protocols", chain::kInput, WithPorts(action::kAccept, {}, {80}),
       "ports need protocol tcp or udp, not All protocols"},
      {"ports with icmp", chain::kInput, WithPorts(icmp | action::kAccept, {8}, {}),
       "ports need protocol tcp or udp, not icmp"},
      {"icmp without ports", chain::kInput, Rule(icmp | action::kReject), nullptr},
      {"eleven ports", chain::kInput, eleven, "the entry lists 11 ports"},
      {"range of one port", chain::kInput, oneRange,
       "the destination port range has only one port"},
      {"range backwards", chain::kInput, backRange, "the source port range ends before it starts"},
      {"range bit with three ports", chain::kForward, threeRange,
       "the destination port range lists 3 ports; a range has exactly two"},
      {"range bit with four ports", chain::kForward, fourRange,
       "the source port range lists 4 ports; a range has exactly two"},
      {"range bit without ports is every port", chain::kForward,
       WithPorts(tcp | action::kAccept | ruleflag::kSrcRange, {}, {80}), nullptr},
      {"TOS flipped", chain::kForward, flipTos,
       "TOS and-mask 0xFF with xor-mask 0x10 neither keeps the TOS nor sets a DSCP value"},
      {"DSCP set", chain::kForward, dscp, nullptr},
      {"DSCP set touching ECN", chain::kForward, dscpTouchingEcn,
       "TOS and-mask 0x03 with xor-mask 0xB9 neither keeps the TOS nor sets a DSCP value"},
      {"TOS partly kept", chain::kForward, partialAnd,
       "TOS and-mask 0x0F with xor-mask 0x00 neither keeps the TOS nor sets a DSCP value"},
      {"no such chain", 3, Rule(action::kAccept), "there is no chain 3"},
  };
  for (const auto& c : cases) {
    // value_or turns an unexpected acceptance into readable text, so the failure shows
    // "(supported)" next to the reason that was expected.
    const auto reason = KernelUnsupportedReason(c.chain, c.entry);
    if (c.reason)
      EXPECT_EQ(reason.value_or("(supported)"), c.reason) << c.name;
    else
      EXPECT_FALSE(reason) << c.name << ": " << *reason;
  }
}

// A policy is read more strictly than a rule's flags: 0x0104 is refused here, although ActionOf
// reads the same bits as accept.
TEST(RuleSupport, PoliciesConvertOnlyInForward) {
  const struct {
    uint16_t chain, policy;
    bool ok;
  } cases[] = {
      {chain::kForward, action::kConvert, true}, {chain::kInput, action::kConvert, false},
      {chain::kOutput, action::kConvert, false}, {chain::kInput, action::kReject, true},
      {chain::kOutput, action::kBlock, true},    {chain::kInput, action::kAccept, true},
      {chain::kForward, 0x0104, false},          {3, action::kAccept, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!KernelPolicyUnsupportedReason(c.chain, c.policy), c.ok) << c.chain << " " << c.policy;
}

TEST(RuleSupport, PortsActionsAndDscpAsMatched) {
  const RuleEntry e = WithPorts(protocol::kTcp | action::kAccept | ruleflag::kSrcRange |
                                    ruleflag::kDstRange,
                                {1024, 2048}, {80, 90});
  EXPECT_EQ(SourcePorts(e), (std::vector<PortRange>{{1024, 2048}}));
  EXPECT_EQ(DestinationPorts(e), (std::vector<PortRange>{{80, 90}}));
  // Without a range bit each port stands alone, as a range that starts and ends on itself. The
  // source count is 0, so the destination ports begin at the first slot.
  const RuleEntry list = WithPorts(protocol::kUdp, {}, {53, 67});
  EXPECT_EQ(DestinationPorts(list), (std::vector<PortRange>{{53, 53}, {67, 67}}));
  EXPECT_TRUE(SourcePorts(list).empty());

  // Bit 0x0200 alone stays a block; it means convert once 0x0004 is set too, as in 0x0305. Accept
  // goes before reject, so 0x0104 is an accept.
  EXPECT_EQ(ActionOf(0x0000), RuleAction::kBlock);
  EXPECT_EQ(ActionOf(0x0200), RuleAction::kBlock);
  EXPECT_EQ(ActionOf(0x0104), RuleAction::kAccept);
  EXPECT_EQ(ActionOf(0x0305), RuleAction::kConvert);
  EXPECT_EQ(ActionOf(0x0101), RuleAction::kReject);

  RuleEntry tos = RuleEntry::NewRule();
  EXPECT_FALSE(DscpSet(tos));
  // The masks keep the ECN bits and set 0xB8, and 0xB8 >> 2 gives the 46 expected below. The
  // defaults above, 0xFF and 0x00, leave the TOS alone and so set no DSCP.
  tos.tosAnd = 0x03;
  tos.tosXor = 0xB8;
  EXPECT_EQ(DscpSet(tos), 46);
}
