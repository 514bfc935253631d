/*
 * Decides what a chain does with one packet. MatchPacket walks the rules in order and stops at the
 * first that matches or that the kernel cannot hold; past the last rule the policy decides, after
 * a check of its own. RuleMatches tests addresses, protocol and ports together.
 */
#include "model/RuleMatcher.h"

#include <algorithm>

#include "proto/Vocabulary.h"

namespace {
bool AddressMatches(const IPv4& address, const IPv4& ruleAddress, const IPv4& mask) {
  for (size_t i = 0; i < 4; ++i)
    if ((address[i] & mask[i]) != (ruleAddress[i] & mask[i])) return false;
  return true;
}

// No ranges: every port.
bool InPorts(const std::vector<PortRange>& ranges, uint16_t port) {
  return ranges.empty() || std::any_of(ranges.begin(), ranges.end(), [port](const PortRange& r) {
           return r.first <= port && port <= r.last;
         });
}
}  // namespace

std::optional<uint8_t> IpProtocolOf(uint16_t code) {
  switch (code) {
    case protocol::kTcp: return ipproto::kTcp;
    case protocol::kUdp: return ipproto::kUdp;
    case protocol::kIcmp: return ipproto::kIcmp;
    // No value means that the rule does not restrict the protocol.
    default: return std::nullopt;
  }
}

bool HasPorts(uint8_t ipProtocol) {
  return ipProtocol == ipproto::kTcp || ipProtocol == ipproto::kUdp;
}

std::string RuleActionName(RuleAction a) {
  switch (a) {
    case RuleAction::kAccept: return ActionName(action::kAccept);
    case RuleAction::kConvert: return ActionName(action::kConvert);
    case RuleAction::kReject: return ActionName(action::kReject);
    case RuleAction::kBlock: break;
  }
  return ActionName(action::kBlock);
}

bool RuleMatches(const RuleEntry& rule, const Packet& packet) {
  if (!AddressMatches(packet.src, rule.src, rule.srcMask)) return false;
  if (!AddressMatches(packet.dst, rule.dst, rule.dstMask)) return false;
  if (const auto proto = IpProtocolOf(rule.flags & protocol::kMask))
    if (*proto != packet.protocol) return false;
  // Other protocols carry no ports, so the rule's ports are not consulted for them.
  if (!HasPorts(packet.protocol)) return true;
  return InPorts(SourcePorts(rule), packet.srcPort) &&
         InPorts(DestinationPorts(rule), packet.dstPort);
}

MatchResult MatchPacket(uint16_t chain, std::span<const RuleEntry> rules, uint16_t policy,
                        const Packet& packet) {
  MatchResult r;
  for (size_t i = 0; i < rules.size(); ++i) {
    // A rule the kernel cannot hold would decide packets it meets, and the
    // chain it stands in cannot exist there: what happens is unknown.
    if (auto why = KernelUnsupportedReason(chain, rules[i])) {
      // Tested before the match, so such a rule ends the walk even if it would not match this
      // packet; an earlier matching rule has already returned.
      r.kind = MatchResult::Kind::kRefused;
      r.rule = i;
      r.refusal = std::move(*why);
      return r;
    }
    if (RuleMatches(rules[i], packet)) {
      r.kind = MatchResult::Kind::kRule;
      r.rule = i;
      r.action = ActionOf(rules[i].flags);
      return r;
    }
  }
  // Reached only when no rule decided, which includes an empty chain.
  if (auto why = KernelPolicyUnsupportedReason(chain, policy)) {
    r.kind = MatchResult::Kind::kRefused;
    r.refusal = std::move(*why);
    return r;
  }
  r.kind = MatchResult::Kind::kPolicy;
  r.action = ActionOf(policy);
  return r;
}
