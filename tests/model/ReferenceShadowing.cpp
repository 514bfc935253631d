// The shadowing analysis as it was before it was made fast, kept as the
// reference the fast one must agree with, witnesses and undecided rules
// included. Not to be changed.
#include "tests/model/ReferenceShadowing.h"

#include <algorithm>
#include <bitset>

#include "proto/Vocabulary.h"

namespace reference {
// The packets a rule matches form a box: a set of protocols times an address
// pattern per side times a port set per side. A rule's packets are followed
// through the earlier rules by cutting each earlier rule's box out of what is
// left; what remains at the end is what reaches the rule.
namespace {
// Addresses a with (a & mask) == value, in host order; value has no bit
// outside mask.
struct Pattern {
  uint32_t value = 0;
  uint32_t mask = 0;
};

using Intervals = std::vector<std::pair<uint32_t, uint32_t>>;  // sorted, disjoint, closed

struct Box {
  std::bitset<256> protocols;
  Pattern src, dst;
  Intervals srcPorts, dstPorts;
};

// Beyond this many pieces looked at, a rule is left undecided rather than
// slow: the rule view redraws with this analysis.
constexpr size_t kMaxWork = 5000;

uint32_t HostOrder(const IPv4& a) {
  return (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
}
IPv4 ToAddress(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

bool Overlap(const Pattern& a, const Pattern& b) {
  return ((a.value ^ b.value) & a.mask & b.mask) == 0;
}
Pattern Intersect(const Pattern& a, const Pattern& b) { return {a.value | b.value, a.mask | b.mask}; }
// a without b, as disjoint patterns; a and b overlap.
std::vector<Pattern> Minus(Pattern a, const Pattern& b) {
  std::vector<Pattern> out;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if (!(b.mask & bit) || (a.mask & bit)) continue;
    out.push_back({(a.value | bit) ^ (b.value & bit), a.mask | bit});
    a = {a.value | (b.value & bit), a.mask | bit};
  }
  return out;
}

// Both lists are sorted: one pass, no allocation.
bool Overlap(const Intervals& a, const Intervals& b) {
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i].second < b[j].first)
      ++i;
    else if (b[j].second < a[i].first)
      ++j;
    else
      return true;
  }
  return false;
}

Intervals Intersect(const Intervals& a, const Intervals& b) {
  Intervals out;
  for (const auto& x : a)
    for (const auto& y : b) {
      const uint32_t lo = std::max(x.first, y.first), hi = std::min(x.second, y.second);
      if (lo <= hi) out.emplace_back(lo, hi);
    }
  return out;
}
Intervals Minus(const Intervals& a, const Intervals& b) {
  Intervals out;
  for (auto [lo, hi] : a) {
    for (const auto& y : b) {
      if (y.second < lo || y.first > hi) continue;
      if (y.first > lo) out.emplace_back(lo, y.first - 1);
      if (y.second >= hi) {
        lo = hi + 1;  // nothing left of x
        break;
      }
      lo = y.second + 1;
    }
    if (lo <= hi) out.emplace_back(lo, hi);
  }
  return out;
}

// Sorted and merged: the entry may list ports in any order, and twice.
Intervals PortIntervals(const std::vector<PortRange>& ranges) {
  if (ranges.empty()) return {{0, 0xFFFF}};
  Intervals sorted;
  for (const PortRange& r : ranges) sorted.emplace_back(r.first, r.last);
  std::sort(sorted.begin(), sorted.end());
  Intervals out;
  for (const auto& r : sorted) {
    if (!out.empty() && r.first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, r.second);
    else
      out.push_back(r);
  }
  return out;
}

Box BoxOf(const RuleEntry& e) {
  Box b;
  if (const auto proto = IpProtocolOf(e.flags & protocol::kMask))
    b.protocols.set(*proto);
  else
    b.protocols.set();
  const uint32_t srcMask = HostOrder(e.srcMask), dstMask = HostOrder(e.dstMask);
  b.src = {HostOrder(e.src) & srcMask, srcMask};
  b.dst = {HostOrder(e.dst) & dstMask, dstMask};
  b.srcPorts = PortIntervals(SourcePorts(e));
  b.dstPorts = PortIntervals(DestinationPorts(e));
  return b;
}

bool Disjoint(const Box& a, const Box& b) {
  return (a.protocols & b.protocols).none() || !Overlap(a.src, b.src) || !Overlap(a.dst, b.dst) ||
         !Overlap(a.srcPorts, b.srcPorts) || !Overlap(a.dstPorts, b.dstPorts);
}

// Appends a without c to out, as disjoint boxes: one side after another,
// each piece lies outside c on that side and inside c on the sides before.
void CutOut(Box a, const Box& c, std::vector<Box>& out) {
  if (Disjoint(a, c)) {
    out.push_back(std::move(a));
    return;
  }
  if (const auto rest = a.protocols & ~c.protocols; rest.any()) {
    out.push_back(a);
    out.back().protocols = rest;
  }
  a.protocols &= c.protocols;
  for (Pattern Box::*side : {&Box::src, &Box::dst}) {
    for (const Pattern& p : Minus(a.*side, c.*side)) {
      out.push_back(a);
      out.back().*side = p;
    }
    a.*side = Intersect(a.*side, c.*side);
  }
  for (Intervals Box::*side : {&Box::srcPorts, &Box::dstPorts}) {
    if (Intervals rest = Minus(a.*side, c.*side); !rest.empty()) {
      out.push_back(a);
      out.back().*side = std::move(rest);
    }
    a.*side = Intersect(a.*side, c.*side);
  }
}

// One packet in the box: the lowest of everything, of a protocol that the
// rules can name where the box has one.
Packet Witness(const Box& b) {
  Packet p;
  p.protocol = 0;
  while (!b.protocols.test(p.protocol)) ++p.protocol;
  for (uint8_t proto : {ipproto::kIcmp, ipproto::kUdp, ipproto::kTcp})
    if (b.protocols.test(proto)) p.protocol = proto;
  p.src = ToAddress(b.src.value);
  p.dst = ToAddress(b.dst.value);
  p.srcPort = static_cast<uint16_t>(b.srcPorts.front().first);
  p.dstPort = static_cast<uint16_t>(b.dstPorts.front().first);
  return p;
}
}  // namespace

namespace {
// Each rule's packets once, none for a rule the kernel backend refuses.
struct ChainBoxes {
  std::vector<std::optional<Box>> boxes;
  std::vector<std::string> refusals;
  ChainBoxes(uint16_t chain, std::span<const RuleEntry> rules) {
    for (const RuleEntry& e : rules) {
      auto why = KernelUnsupportedReason(chain, e);
      boxes.push_back(why ? std::nullopt : std::optional<Box>(BoxOf(e)));
      refusals.push_back(why ? std::move(*why) : std::string());
    }
  }
};

RuleReach Reach(const ChainBoxes& chain, std::span<const RuleEntry> rules, size_t index) {
  RuleReach r;
  if (!chain.boxes[index]) {
    r.kind = RuleReach::Kind::kRefused;
    r.refusal = chain.refusals[index];
    return r;
  }
  const Box& packets = *chain.boxes[index];
  // The earlier rules that can take any of its packets, in chain order.
  std::vector<size_t> covers;
  for (size_t i = 0; i < index; ++i)
    if (chain.boxes[i] && !Disjoint(packets, *chain.boxes[i])) covers.push_back(i);
  // Depth first, so that a packet that gets through is found early: each
  // piece has passed the covers before 'next' and goes to the first of the
  // others that it meets, which takes part of it.
  struct Piece {
    Box box;
    size_t next;  // index into covers
  };
  std::vector<Piece> stack{{packets, 0}};
  std::vector<bool> takes(covers.size(), false);
  size_t work = 0;
  while (!stack.empty()) {
    Piece p = std::move(stack.back());
    stack.pop_back();
    size_t k = p.next;
    while (k < covers.size() && Disjoint(p.box, *chain.boxes[covers[k]])) ++k;
    if (k == covers.size()) {
      r.witness = Witness(p.box);
      return r;
    }
    takes[k] = true;
    const size_t before = stack.size();
    std::vector<Box> pieces;
    CutOut(std::move(p.box), *chain.boxes[covers[k]], pieces);
    for (Box& b : pieces) stack.push_back({std::move(b), k + 1});
    work += stack.size() - before + 1;
    if (work > kMaxWork) {
      r.kind = RuleReach::Kind::kUndecided;
      return r;
    }
  }
  r.kind = RuleReach::Kind::kShadowed;
  for (size_t k = 0; k < covers.size(); ++k)
    if (takes[k]) r.covering.push_back(covers[k]);
  const RuleAction own = ActionOf(rules[index].flags);
  r.redundant = std::all_of(r.covering.begin(), r.covering.end(),
                            [&](size_t i) { return ActionOf(rules[i].flags) == own; });
  return r;
}
}  // namespace

RuleReach AnalyseRule(uint16_t chain, std::span<const RuleEntry> rules, size_t index) {
  const std::span<const RuleEntry> upTo = rules.first(index + 1);
  return Reach(ChainBoxes(chain, upTo), upTo, index);
}

ChainAnalysis AnalyseChain(uint16_t chain, std::span<const RuleEntry> rules) {
  ChainAnalysis a;
  const ChainBoxes boxes(chain, rules);
  for (size_t i = 0; i < rules.size(); ++i) {
    RuleReach r = Reach(boxes, rules, i);
    if (r.kind == RuleReach::Kind::kShadowed)
      a.shadowed.push_back({i, std::move(r.covering), r.redundant});
    else if (r.kind == RuleReach::Kind::kRefused)
      a.refused.push_back({i, std::move(r.refusal)});
  }
  return a;
}
}  // namespace reference
