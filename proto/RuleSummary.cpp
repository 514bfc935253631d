/*
 * Renders a rule as one readable line. RuleSummary joins action, protocol and both sides, taking
 * addresses from NetworkText and ports from Ports.
 */
#include "proto/RuleSummary.h"

#include <algorithm>
#include <bit>

#include "proto/Vocabulary.h"

namespace {
uint32_t AsWord(const IPv4& a) {
  return uint32_t{a[0]} << 24 | uint32_t{a[1]} << 16 | uint32_t{a[2]} << 8 | a[3];
}

std::string Ports(const RuleEntry& e, bool destination) {
  const size_t count = destination ? e.dstPortCount : e.srcPortCount;
  if (count == 0) return {};
  // Both sides share one array, source ports first: with one source and two destination ports, the
  // latter stand at indexes 1 and 2.
  const size_t first = destination ? e.srcPortCount : 0;
  const uint16_t rangeBit = destination ? ruleflag::kDstRange : ruleflag::kSrcRange;
  const char separator = (count == 2 && (e.flags & rangeBit)) ? '-' : ',';
  // Keeps the loop inside the ten-element array even when the counts add up to more.
  const size_t last = std::min(first + count, RuleEntry::kMaxPorts);
  std::string text = ":";
  for (size_t i = first; i < last; ++i) {
    if (i > first) text += separator;
    text += std::to_string(e.ports[i]);
  }
  return text;
}
}  // namespace

std::string NetworkText(const IPv4& address, const IPv4& mask) {
  const uint32_t m = AsWord(mask);
  if (m == 0) return "any";
  if (m == 0xFFFFFFFFu) return DottedDecimal(address);
  const int prefix = std::countl_one(m);
  if (m << prefix == 0) return DottedDecimal(address) + "/" + std::to_string(prefix);
  return DottedDecimal(address) + "/" + DottedDecimal(mask);
}

std::string RuleSummary(const RuleEntry& e) {
  const uint16_t proto = e.flags & protocol::kMask;
  std::string text = ActionName(e.flags & 0xFFFC) + ' ' +
                     (proto == protocol::kAll ? std::string("all") : ProtocolName(proto)) + ' ' +
                     NetworkText(e.src, e.srcMask) + Ports(e, false) + " \u2192 " +
                     NetworkText(e.dst, e.dstMask) + Ports(e, true);
  if (e.via != 0) {
    const IPv4 via{static_cast<uint8_t>(e.via), static_cast<uint8_t>(e.via >> 8),
                   static_cast<uint8_t>(e.via >> 16), static_cast<uint8_t>(e.via >> 24)};
    text += " via " + DottedDecimal(via);
  }
  return text;
}
