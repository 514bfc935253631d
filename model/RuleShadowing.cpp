#include "model/RuleShadowing.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "proto/Vocabulary.h"

// The packets a rule matches form a box: a set of protocols times an address
// pattern per side times a port set per side. A rule's packets are followed
// through the earlier rules by cutting each earlier rule's box out of what is
// left; what remains at the end is what reaches the rule.
//
// A redraw runs this over the whole chain, so a box is small and copied
// without allocating: four protocol classes in a byte, and port sets as
// indexes into a pool shared by the chain's boxes and the pieces cut from
// them (index 0: every port).
namespace {
// Addresses a with (a & mask) == value, in host order; value has no bit
// outside mask.
struct Pattern {
  uint32_t value = 0;
  uint32_t mask = 0;
};

using Intervals = std::vector<std::pair<uint32_t, uint32_t>>;  // sorted, disjoint, closed
using PortSet = uint32_t;  // index into the pool
constexpr PortSet kAllPorts = 0;

// The rules name tcp, udp, icmp or every protocol: four classes of them.
namespace protoclass {
constexpr uint8_t kIcmp = 1, kTcp = 2, kUdp = 4, kOther = 8, kAll = 15;
static_assert(kAll == (kIcmp | kTcp | kUdp | kOther));
}

struct Box {
  uint8_t protocols = 0;
  Pattern src, dst;
  PortSet srcPorts = kAllPorts, dstPorts = kAllPorts;
};

// Beyond this many pieces looked at, a rule is left undecided rather than
// slow: the rule view redraws with this analysis.
constexpr size_t kMaxWork = 5000;

// A chain this long or longer is analysed on more threads, at most this many.
constexpr size_t kRulesPerThread = 64;
constexpr size_t kMaxThreads = 4;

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

// The port sets of a chain's boxes and of the pieces cut from them.
class PortPool {
 public:
  PortPool() : m_sets{{{0, 0xFFFF}}} {}
  PortSet Add(Intervals set) {
    if (set.size() == 1 && set[0] == std::pair<uint32_t, uint32_t>{0, 0xFFFF}) return kAllPorts;
    m_sets.push_back(std::move(set));
    return static_cast<PortSet>(m_sets.size() - 1);
  }
  const Intervals& operator[](PortSet s) const { return m_sets[s]; }
  bool Overlap(PortSet a, PortSet b) const {
    return a == kAllPorts || b == kAllPorts || ::Overlap(m_sets[a], m_sets[b]);
  }
  // Empty when b takes all of a.
  std::optional<PortSet> Minus(PortSet a, PortSet b) {
    if (b == kAllPorts) return std::nullopt;
    Intervals rest = ::Minus(m_sets[a], m_sets[b]);
    if (rest.empty()) return std::nullopt;
    return Add(std::move(rest));
  }
  PortSet Intersect(PortSet a, PortSet b) {
    if (b == kAllPorts) return a;
    if (a == kAllPorts) return b;
    return Add(::Intersect(m_sets[a], m_sets[b]));
  }
  // Forgets every set added after the first `count`.
  size_t Size() const { return m_sets.size(); }
  void Truncate(size_t count) { m_sets.resize(count); }

 private:
  std::vector<Intervals> m_sets;
};

uint8_t ProtocolsOf(const RuleEntry& e) {
  switch (e.flags & protocol::kMask) {
    case protocol::kTcp: return protoclass::kTcp;
    case protocol::kUdp: return protoclass::kUdp;
    case protocol::kIcmp: return protoclass::kIcmp;
    default: return protoclass::kAll;
  }
}

Box BoxOf(const RuleEntry& e, PortPool& pool) {
  Box b;
  b.protocols = ProtocolsOf(e);
  const uint32_t srcMask = HostOrder(e.srcMask), dstMask = HostOrder(e.dstMask);
  b.src = {HostOrder(e.src) & srcMask, srcMask};
  b.dst = {HostOrder(e.dst) & dstMask, dstMask};
  b.srcPorts = pool.Add(PortIntervals(SourcePorts(e)));
  b.dstPorts = pool.Add(PortIntervals(DestinationPorts(e)));
  return b;
}

// The cheap tests first: most pairs differ in an address bit.
bool Disjoint(const Box& a, const Box& b, const PortPool& pool) {
  return !Overlap(a.src, b.src) || !Overlap(a.dst, b.dst) || !(a.protocols & b.protocols) ||
         !pool.Overlap(a.srcPorts, b.srcPorts) || !pool.Overlap(a.dstPorts, b.dstPorts);
}

struct Piece {
  Box box;
  size_t next;  // the first cover it has not passed yet
};

// Pushes a without c, as disjoint pieces that go on at cover `next`: one
// side after another, each piece lies outside c on that side and inside c
// on the sides before.
void CutOut(Box a, const Box& c, size_t next, PortPool& pool, std::vector<Piece>& out) {
  if (Disjoint(a, c, pool)) {
    out.push_back({a, next});
    return;
  }
  if (const uint8_t rest = a.protocols & ~c.protocols; rest) {
    out.push_back({a, next});
    out.back().box.protocols = rest;
  }
  a.protocols &= c.protocols;
  for (Pattern Box::*side : {&Box::src, &Box::dst}) {
    Pattern& own = a.*side;
    const Pattern& cut = c.*side;
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
      if (!(cut.mask & bit) || (own.mask & bit)) continue;
      out.push_back({a, next});
      out.back().box.*side = {(own.value | bit) ^ (cut.value & bit), own.mask | bit};
      own = {own.value | (cut.value & bit), own.mask | bit};
    }
    own = Intersect(own, cut);
  }
  for (PortSet Box::*side : {&Box::srcPorts, &Box::dstPorts}) {
    if (const auto rest = pool.Minus(a.*side, c.*side)) {
      out.push_back({a, next});
      out.back().box.*side = *rest;
    }
    a.*side = pool.Intersect(a.*side, c.*side);
  }
}

// One packet in the box: the lowest of everything, of a protocol that the
// rules can name where the box has one.
Packet Witness(const Box& b, const PortPool& pool) {
  Packet p;
  p.protocol = 0;  // the lowest of the others
  for (const auto& [cls, proto] : {std::pair{protoclass::kIcmp, ipproto::kIcmp},
                                  std::pair{protoclass::kUdp, ipproto::kUdp},
                                  std::pair{protoclass::kTcp, ipproto::kTcp}})
    if (b.protocols & cls) p.protocol = proto;
  p.src = ToAddress(b.src.value);
  p.dst = ToAddress(b.dst.value);
  p.srcPort = static_cast<uint16_t>(pool[b.srcPorts].front().first);
  p.dstPort = static_cast<uint16_t>(pool[b.dstPorts].front().first);
  return p;
}
}  // namespace

namespace {
// Each rule's packets once, none for a rule the kernel backend refuses.
struct ChainBoxes {
  std::vector<std::optional<Box>> boxes;
  std::vector<std::string> refusals;
  PortPool pool;
  ChainBoxes(uint16_t chain, std::span<const RuleEntry> rules) {
    for (const RuleEntry& e : rules) {
      auto why = KernelUnsupportedReason(chain, e);
      boxes.push_back(why ? std::nullopt : std::optional<Box>(BoxOf(e, pool)));
      refusals.push_back(why ? std::move(*why) : std::string());
    }
  }
};

// Pieces seldom pass more than a few rules before one takes part of them,
// so the rules are simply tried in order, side by side in memory.
// pool: a copy of the chain's, for the pieces' port sets.
RuleReach Reach(const ChainBoxes& chain, PortPool& pool, std::span<const RuleEntry> rules,
                size_t index) {
  RuleReach r;
  if (!chain.boxes[index]) {
    r.kind = RuleReach::Kind::kRefused;
    r.refusal = chain.refusals[index];
    return r;
  }
  const size_t chainSets = pool.Size();
  const Box& packets = *chain.boxes[index];
  // The earlier rules that can take any of its packets, in chain order.
  std::vector<size_t> covers;
  std::vector<Box> coverBoxes;
  for (size_t i = 0; i < index; ++i)
    if (chain.boxes[i] && !Disjoint(packets, *chain.boxes[i], pool)) {
      covers.push_back(i);
      coverBoxes.push_back(*chain.boxes[i]);
    }
  // Depth first, so that a packet that gets through is found early: each
  // piece has passed the covers before 'next' and goes to the first of the
  // others that it meets, which takes part of it.
  std::vector<Piece> stack{{packets, 0}};
  std::vector<bool> takes(covers.size(), false);
  size_t work = 0;
  const auto done = [&](RuleReach::Kind kind) {
    r.kind = kind;
    pool.Truncate(chainSets);
    return r;
  };
  while (!stack.empty()) {
    const Piece p = stack.back();
    stack.pop_back();
    size_t k = p.next;
    while (k < coverBoxes.size() && Disjoint(p.box, coverBoxes[k], pool)) ++k;
    if (k == coverBoxes.size()) {
      r.witness = Witness(p.box, pool);
      return done(RuleReach::Kind::kReached);
    }
    takes[k] = true;
    const size_t before = stack.size();
    CutOut(p.box, coverBoxes[k], k + 1, pool, stack);
    work += stack.size() - before + 1;
    if (work > kMaxWork) return done(RuleReach::Kind::kUndecided);
  }
  for (size_t k = 0; k < covers.size(); ++k)
    if (takes[k]) r.covering.push_back(covers[k]);
  const RuleAction own = ActionOf(rules[index].flags);
  r.redundant = std::all_of(r.covering.begin(), r.covering.end(),
                            [&](size_t i) { return ActionOf(rules[i].flags) == own; });
  return done(RuleReach::Kind::kShadowed);
}
}  // namespace

RuleReach AnalyseRule(uint16_t chain, std::span<const RuleEntry> rules, size_t index) {
  const std::span<const RuleEntry> upTo = rules.first(index + 1);
  const ChainBoxes boxes(chain, upTo);
  PortPool pool = boxes.pool;
  return Reach(boxes, pool, upTo, index);
}

bool ChainAnalysis::AnyNeverTakesEffect() const {
  return std::any_of(shadowed.begin(), shadowed.end(),
                     [](const ShadowFinding& f) { return !f.redundant; });
}

const ShadowFinding* ChainAnalysis::Find(size_t rule) const {
  for (const ShadowFinding& f : shadowed)
    if (f.rule == rule) return &f;
  return nullptr;
}

ChainAnalysis AnalyseChain(uint16_t chain, std::span<const RuleEntry> rules) {
  const ChainBoxes boxes(chain, rules);
  // Each rule is looked at on its own: long chains are shared out among a
  // few threads, each taking the next rule not yet taken.
  std::vector<RuleReach> reach(rules.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    PortPool pool = boxes.pool;
    for (size_t i; (i = next.fetch_add(1)) < rules.size();) reach[i] = Reach(boxes, pool, rules, i);
  };
  const size_t threads =
      rules.size() < kRulesPerThread
          ? 1
          : std::clamp<size_t>(std::thread::hardware_concurrency(), 1,
                               std::min(kMaxThreads, rules.size() / kRulesPerThread));
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
  ChainAnalysis a;
  for (size_t i = 0; i < rules.size(); ++i) {
    RuleReach& r = reach[i];
    if (r.kind == RuleReach::Kind::kShadowed)
      a.shadowed.push_back({i, std::move(r.covering), r.redundant});
    else if (r.kind == RuleReach::Kind::kRefused)
      a.refused.push_back({i, std::move(r.refusal)});
  }
  return a;
}
