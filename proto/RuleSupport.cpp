/*
 * Interprets a rule's flags, ports and TOS masks, and names the first reason why the kernel
 * firewall cannot take a rule or policy. ActionOf, SourcePorts, DestinationPorts and DscpSet give
 * the reading; the two reason functions check the limits. The port functions index the array
 * without checks of their own, so an entry has to pass KernelUnsupportedReason first.
 */
#include "proto/RuleSupport.h"

#include <cstdio>

#include "proto/Vocabulary.h"

namespace {
constexpr uint8_t kTosKeep = 0xFF;
// Clears the six DSCP bits and keeps the two ECN bits: the xor-mask then
// writes the DSCP value.
constexpr uint8_t kTosDscpOnly = 0x03;

// A flagged pair becomes one range; other ports become ranges of one, so 80 and 443 give 80-80 and
// 443-443.
std::vector<PortRange> SidePorts(const RuleEntry& e, size_t first, size_t count, uint16_t rangeBit) {
  std::vector<PortRange> out;
  size_t i = first;
  const size_t end = first + count;
  if ((e.flags & rangeBit) && count == 2) {
    out.push_back({e.ports[i], e.ports[i + 1]});
    i += 2;
  }
  for (; i < end; ++i) out.push_back({e.ports[i], e.ports[i]});
  return out;
}

std::optional<std::string> SideReason(const RuleEntry& e, const char* side, size_t first,
                                      size_t count, uint16_t rangeBit) {
  // A range bit on a side without ports is ignored, since that side matches every port.
  if (!(e.flags & rangeBit) || count == 0) return std::nullopt;
  // The rule line shows a range only for exactly two ports; any other count
  // shows a list, which a range would not match as shown.
  if (count < 2) return std::string("the ") + side + " port range has only one port";
  if (count > 2)
    return std::string("the ") + side + " port range lists " + std::to_string(count) +
           " ports; a range has exactly two";
  if (e.ports[first] > e.ports[first + 1])
    return std::string("the ") + side + " port range ends before it starts";
  return std::nullopt;
}

std::string Hex(uint8_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}
}  // namespace

RuleAction ActionOf(uint16_t flags) {
  // Convert is tested first and needs all its bits, so it wins even where the accept or reject
  // test would also succeed. Block is what remains when none of them matches.
  if ((flags & action::kConvert) == action::kConvert) return RuleAction::kConvert;
  if (flags & action::kAccept) return RuleAction::kAccept;
  if (flags & action::kReject) return RuleAction::kReject;
  return RuleAction::kBlock;
}

std::vector<PortRange> SourcePorts(const RuleEntry& e) {
  return SidePorts(e, 0, e.srcPortCount, ruleflag::kSrcRange);
}

std::vector<PortRange> DestinationPorts(const RuleEntry& e) {
  return SidePorts(e, e.srcPortCount, e.dstPortCount, ruleflag::kDstRange);
}

std::optional<uint8_t> DscpSet(const RuleEntry& e) {
  // The and-mask keeps only the ECN bits, so the xor-mask must not touch those two. Xor-mask 0xB8
  // gives DSCP 46.
  if (e.tosAnd == kTosDscpOnly && (e.tosXor & 0x03) == 0) return static_cast<uint8_t>(e.tosXor >> 2);
  return std::nullopt;
}

std::optional<std::string> KernelUnsupportedReason(uint16_t chainCode, const RuleEntry& e) {
  if (ChainName(chainCode).empty()) return "there is no chain " + std::to_string(chainCode);
  if (e.via != 0) return std::string("a via address is set");
  if (ActionOf(e.flags) == RuleAction::kConvert && chainCode != chain::kForward)
    return "convert is only possible in the forward chain";
  // The limit is on both sides together, as they share one array: 6 and 5 ports are refused. This
  // must come before the SideReason calls, which read the ports at these positions.
  const size_t ports = size_t{e.srcPortCount} + e.dstPortCount;
  if (ports > RuleEntry::kMaxPorts) return "the entry lists " + std::to_string(ports) + " ports";
  const uint16_t proto = e.flags & protocol::kMask;
  if (ports > 0 && proto != protocol::kTcp && proto != protocol::kUdp)
    return "ports need protocol tcp or udp, not " + ProtocolName(proto);
  if (auto r = SideReason(e, "source", 0, e.srcPortCount, ruleflag::kSrcRange)) return r;
  if (auto r = SideReason(e, "destination", e.srcPortCount, e.dstPortCount, ruleflag::kDstRange))
    return r;
  const bool keep = e.tosAnd == kTosKeep && e.tosXor == 0;
  if (!keep && !DscpSet(e))
    return "TOS and-mask " + Hex(e.tosAnd) + " with xor-mask " + Hex(e.tosXor) +
           " neither keeps the TOS nor sets a DSCP value";
  return std::nullopt;
}

std::optional<std::string> KernelPolicyUnsupportedReason(uint16_t chainCode, uint16_t policy) {
  if (ChainName(chainCode).empty()) return "there is no chain " + std::to_string(chainCode);
  // Compared as whole values and not through ActionOf, which would read an unknown value as block.
  if (policy != action::kAccept && policy != action::kConvert && policy != action::kReject &&
      policy != action::kBlock)
    return "policy " + std::to_string(policy) + " is no action";
  if (policy == action::kConvert && chainCode != chain::kForward)
    return "convert is only possible in the forward chain";
  return std::nullopt;
}
