#include "model/RuleMatcher.h"

#include <algorithm>

#include "model/Vocabulary.h"

// TEMPORARY until the kernel backend's own support check is in main.
std::optional<std::string> KernelRefusal(uint16_t chain, const RuleEntry& e) {
  const uint16_t proto = e.flags & protocol::kMask;
  if ((e.srcPortCount || e.dstPortCount) && proto != protocol::kTcp && proto != protocol::kUdp)
    return std::string("ports need tcp or udp");
  if (EffectiveAction(e.flags) == action::kConvert && chain != chain::kForward)
    return std::string("convert outside forward");
  if (e.via != 0) return std::string("via address");
  return std::nullopt;
}
std::optional<std::string> KernelPolicyRefusal(uint16_t chain, uint16_t policy) {
  if (EffectiveAction(policy) == action::kConvert && chain != chain::kForward)
    return std::string("convert policy outside forward");
  return std::nullopt;
}

namespace {
bool AddressMatches(const IPv4& address, const IPv4& ruleAddress, const IPv4& mask) {
  for (size_t i = 0; i < 4; ++i)
    if ((address[i] & mask[i]) != (ruleAddress[i] & mask[i])) return false;
  return true;
}
}  // namespace

std::optional<uint8_t> IpProtocolOf(uint16_t code) {
  switch (code) {
    case protocol::kTcp: return ipproto::kTcp;
    case protocol::kUdp: return ipproto::kUdp;
    case protocol::kIcmp: return ipproto::kIcmp;
    default: return std::nullopt;
  }
}

bool HasPorts(uint8_t ipProtocol) {
  return ipProtocol == ipproto::kTcp || ipProtocol == ipproto::kUdp;
}

bool PortSet::Contains(uint16_t port) const {
  if (any) return true;
  return std::any_of(ranges.begin(), ranges.end(),
                     [port](const auto& r) { return r.first <= port && port <= r.second; });
}

PortSet SidePorts(const RuleEntry& e, bool destination) {
  PortSet set;
  const size_t count = destination ? e.dstPortCount : e.srcPortCount;
  if (count == 0) return set;
  set.any = false;
  const size_t first = destination ? e.srcPortCount : 0;
  const size_t last = std::min(first + count, RuleEntry::kMaxPorts);
  const uint16_t rangeBit = destination ? ruleflag::kDstRange : ruleflag::kSrcRange;
  size_t i = first;
  if ((e.flags & rangeBit) && last - first >= 2) {
    set.ranges.emplace_back(e.ports[i], e.ports[i + 1]);
    i += 2;
  }
  for (; i < last; ++i) set.ranges.emplace_back(e.ports[i], e.ports[i]);
  // An inverted range holds no port.
  std::erase_if(set.ranges, [](const auto& r) { return r.first > r.second; });
  std::sort(set.ranges.begin(), set.ranges.end());
  std::vector<std::pair<uint16_t, uint16_t>> merged;
  for (const auto& r : set.ranges) {
    if (!merged.empty() && r.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  set.ranges = std::move(merged);
  return set;
}

uint16_t EffectiveAction(uint16_t flags) { return ActionFromName(ActionName(flags & 0xFFFC)); }

bool RuleMatches(const RuleEntry& rule, const Packet& packet) {
  if (!AddressMatches(packet.src, rule.src, rule.srcMask)) return false;
  if (!AddressMatches(packet.dst, rule.dst, rule.dstMask)) return false;
  if (const auto proto = IpProtocolOf(rule.flags & protocol::kMask))
    if (*proto != packet.protocol) return false;
  if (!HasPorts(packet.protocol)) return true;
  return SidePorts(rule, false).Contains(packet.srcPort) &&
         SidePorts(rule, true).Contains(packet.dstPort);
}

MatchResult MatchPacket(uint16_t chain, std::span<const RuleEntry> rules, uint16_t policy,
                        const Packet& packet) {
  MatchResult r;
  for (size_t i = 0; i < rules.size(); ++i) {
    // A rule the kernel cannot hold would decide packets it meets, and the
    // chain it stands in cannot exist there: what happens is unknown.
    if (auto why = KernelRefusal(chain, rules[i])) {
      r.kind = MatchResult::Kind::kRefused;
      r.rule = i;
      r.refusal = std::move(*why);
      return r;
    }
    if (RuleMatches(rules[i], packet)) {
      r.kind = MatchResult::Kind::kRule;
      r.rule = i;
      r.action = EffectiveAction(rules[i].flags);
      return r;
    }
  }
  if (auto why = KernelPolicyRefusal(chain, policy)) {
    r.kind = MatchResult::Kind::kRefused;
    r.refusal = std::move(*why);
    return r;
  }
  r.kind = MatchResult::Kind::kPolicy;
  r.action = EffectiveAction(policy);
  return r;
}
