/*
 * Compares two firewalls chain by chain and puts the result into words. DiffChain sets aside the
 * rules shared at both ends, numbers the distinct rules between them and lets Aligner pick the
 * pairs that keep their order. The leftovers are then explained in passes, first as moves, then as
 * changes, and what no pass has paired becomes a removal or an addition. Positions count from the
 * start of the middle part until the end of DiffChain shifts them. The text functions work from
 * the finished diff alone.
 */
#include "proto/FirewallDiff.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "proto/RuleSummary.h"
#include "proto/Vocabulary.h"

namespace {
using Match = std::pair<size_t, size_t>;  // (position before, position after)

// A stretch of at most this many cells is aligned exactly; a longer one
// without a rule that occurs once on each side is left unaligned (its rules
// become moves, changes, removals and additions).
constexpr size_t kExactCells = size_t{1} << 20;

// Each distinct rule gets a number, so the alignment compares numbers.
std::string RuleKey(const RuleEntry& e) {
  // The fields cleared here are the ones SameRule clears, so a rule whose counters have run on
  // still gets the same key.
  RuleEntry k = e;
  k.next = 0;
  k.packetCount = 0;
  k.byteCount = 0;
  uint8_t wire[RuleEntry::kWireSize];
  k.ToWire(wire);
  // The length is given because the wire image may contain zero bytes, which would end a plain C
  // string.
  return std::string(reinterpret_cast<const char*>(wire), sizeof wire);
}

// Both sides share one map, so equal numbers mean equal rules across a and b: rules X Y X and Y Z
// become 0 1 0 and 1 2.
void Number(std::span<const RuleEntry> a, std::span<const RuleEntry> b,
            std::vector<uint32_t>& ia, std::vector<uint32_t>& ib) {
  std::unordered_map<std::string, uint32_t> ids;
  const auto id = [&](const RuleEntry& e) {
    // The size is taken before the insertion, so a new key gets the next number from 0; a known
    // key keeps its old one.
    return ids.try_emplace(RuleKey(e), static_cast<uint32_t>(ids.size())).first->second;
  };
  for (const RuleEntry& e : a) ia.push_back(id(e));
  for (const RuleEntry& e : b) ib.push_back(id(e));
}

// Keeps references to the two number lists, which must outlive it. Run moves the matches out, so
// one Aligner serves one call. The matches come out rising on both sides, and DiffChain's walk
// over the gaps depends on that order.
class Aligner {
 public:
  Aligner(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) : m_a(a), m_b(b) {}
  std::vector<Match> Run() {
    Align(0, m_a.size(), 0, m_b.size());
    return std::move(m_matches);
  }

 private:
  // Aligns the half-open stretches [a0, a1) and [b0, b1). For 0 1 2 3 against 0 2 1 3 the ends
  // match directly; in the middle, 1 and 2 are both unique but crossed, so only 2 becomes an
  // anchor and 1 is left over, to be reported as a move.
  void Align(size_t a0, size_t a1, size_t b0, size_t b1) {
    while (a0 < a1 && b0 < b1 && m_a[a0] == m_b[b0]) m_matches.emplace_back(a0++, b0++);
    // The tail is only counted here and appended last, since the matches of the middle have to
    // come before it.
    size_t tail = 0;
    while (a1 > a0 && b1 > b0 && m_a[a1 - 1] == m_b[b1 - 1]) --a1, --b1, ++tail;
    if (a0 < a1 && b0 < b1) {
      const std::vector<Match> anchors = UniqueAnchors(a0, a1, b0, b1);
      if (!anchors.empty()) {
        size_t pa = a0, pb = b0;
        // An anchor belongs to neither of the stretches beside it, so each recursive call gets a
        // smaller stretch and the recursion ends.
        for (const auto& [ma, mb] : anchors) {
          Align(pa, ma, pb, mb);
          m_matches.emplace_back(ma, mb);
          pa = ma + 1;
          pb = mb + 1;
        }
        Align(pa, a1, pb, b1);
      } else if ((a1 - a0) * (b1 - b0) <= kExactCells) {
        // Reached only when no rule is unique on both sides. The cell bound limits the table: 1024
        // by 1024 rules is the largest square stretch that still gets one.
        Exact(a0, a1, b0, b1);
      }
    }
    for (size_t i = 0; i < tail; ++i) m_matches.emplace_back(a1 + i, b1 + i);
  }

  // Rules that occur exactly once in each stretch, the longest run of them
  // in the same order on both sides.
  std::vector<Match> UniqueAnchors(size_t a0, size_t a1, size_t b0, size_t b1) const {
    struct Seen {
      uint32_t inA = 0, inB = 0;
      size_t posA = 0, posB = 0;
    };
    std::unordered_map<uint32_t, Seen> seen;
    for (size_t i = a0; i < a1; ++i) {
      Seen& s = seen[m_a[i]];
      ++s.inA;
      s.posA = i;
    }
    for (size_t j = b0; j < b1; ++j) {
      const auto it = seen.find(m_b[j]);
      if (it == seen.end()) continue;
      ++it->second.inB;
      it->second.posB = j;
    }
    std::vector<Match> unique;
    // Walking a in order makes the before-positions rise by themselves, so only the
    // after-positions are left to put in order below.
    for (size_t i = a0; i < a1; ++i) {
      const Seen& s = seen[m_a[i]];
      if (s.inA == 1 && s.inB == 1) unique.emplace_back(i, s.posB);
    }
    // Longest increasing run of after-positions (patience sorting).
    std::vector<size_t> tops, back(unique.size());
    // tops[n] is the entry with the smallest after-position that ends a rising run of n + 1
    // entries, and back[k] is the entry before k in its run. After-positions 2 0 1 leave entries 1
    // and 2 in tops, and following back from entry 2 gives 1, then 0, hence the reversal at the
    // end.
    for (size_t k = 0; k < unique.size(); ++k) {
      const auto at = std::lower_bound(tops.begin(), tops.end(), unique[k].second,
                                       [&](size_t t, size_t v) { return unique[t].second < v; });
      back[k] = at == tops.begin() ? RuleChange::kNone : *(at - 1);
      if (at == tops.end()) tops.push_back(k);
      else *at = k;
    }
    std::vector<Match> run;
    for (size_t k = tops.empty() ? RuleChange::kNone : tops.back(); k != RuleChange::kNone;
         k = back[k])
      run.push_back(unique[k]);
    std::reverse(run.begin(), run.end());
    return run;
  }

  // A longest common subsequence of a short stretch.
  void Exact(size_t a0, size_t a1, size_t b0, size_t b1) {
    const size_t n = a1 - a0, m = b1 - b0;
    // at(i, j) is the length of the longest common subsequence of what remains from i and j on.
    // The extra row and column stay 0 for an empty remainder, and filling from the end has the
    // larger indexes ready when they are needed.
    std::vector<uint32_t> len((n + 1) * (m + 1), 0);
    const auto at = [&](size_t i, size_t j) -> uint32_t& { return len[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        at(i, j) = m_a[a0 + i] == m_b[b0 + j] ? at(i + 1, j + 1) + 1
                                               : std::max(at(i + 1, j), at(i, j + 1));
    // On a tie the rule of a is passed over first: 0 0 1 1 against 1 1 0 0 keeps the two 1s and
    // leaves the 0s to become moves.
    for (size_t i = 0, j = 0; i < n && j < m;) {
      if (m_a[a0 + i] == m_b[b0 + j]) m_matches.emplace_back(a0 + i++, b0 + j++);
      else if (at(i + 1, j) >= at(i, j + 1)) ++i;
      else ++j;
    }
  }

  const std::vector<uint32_t>& m_a;
  const std::vector<uint32_t>& m_b;
  std::vector<Match> m_matches;
};

// Source ports stand first in the array and destination ports right after them: with counts 2 and
// 1, the destination port is at index 2. Both bounds are cut to kMaxPorts, so counts that exceed
// the array never read past it.
std::vector<uint16_t> PortsOf(const RuleEntry& e, bool destination) {
  const size_t first = destination ? e.srcPortCount : 0;
  const size_t count = destination ? e.dstPortCount : e.srcPortCount;
  const size_t begin = std::min(first, RuleEntry::kMaxPorts);
  const size_t end = std::min(first + count, RuleEntry::kMaxPorts);
  // The count is kept beside the ports: one past the array differs too.
  std::vector<uint16_t> ports(e.ports.begin() + begin, e.ports.begin() + end);
  ports.push_back(static_cast<uint16_t>(count));
  return ports;
}

constexpr uint16_t kRangeBits = ruleflag::kSrcRange | ruleflag::kDstRange;

// What is left of an entry once the named fields are taken out.
RuleEntry OtherBits(const RuleEntry& e) {
  // Port slots beyond the two counts are not cleared, so a difference there shows up as "other
  // bits". The flags can go entirely, because ChangedFields divides all of them among action,
  // protocol and the two port fields.
  RuleEntry o = e;
  o.next = o.packetCount = o.byteCount = 0;
  o.src = o.dst = o.srcMask = o.dstMask = IPv4{};
  o.via = o.viaDevice = 0;
  o.flags = 0;
  o.tosAnd = o.tosXor = 0;
  const size_t used = std::min<size_t>(size_t{e.srcPortCount} + e.dstPortCount, RuleEntry::kMaxPorts);
  std::fill(o.ports.begin(), o.ports.begin() + used, 0);
  o.srcPortCount = o.dstPortCount = 0;
  return o;
}

// Fields of a change pair: at most this many may differ, or the two are an
// addition and a removal.
constexpr size_t kMaxChangedFields = 3;

std::string Number1(size_t position) { return std::to_string(position + 1); }

std::string RuleWord(size_t n) { return n == 1 ? "rule" : "rules"; }
}  // namespace

const std::vector<std::string>& RuleFieldNames() {
  static const std::vector<std::string> names = {
      "action", "protocol", "source", "source ports", "destination",
      "destination ports", "via", "tos", "other bits"};
  return names;
}

std::vector<std::string> ChangedFields(const RuleEntry& a, const RuleEntry& b) {
  const auto& names = RuleFieldNames();
  // The index of an entry picks its name, so the entries must stay in the order of RuleFieldNames.
  const bool differs[] = {
      (a.flags & ~(protocol::kMask | kRangeBits)) != (b.flags & ~(protocol::kMask | kRangeBits)),
      (a.flags & protocol::kMask) != (b.flags & protocol::kMask),
      a.src != b.src || a.srcMask != b.srcMask,
      PortsOf(a, false) != PortsOf(b, false) ||
          (a.flags & ruleflag::kSrcRange) != (b.flags & ruleflag::kSrcRange),
      a.dst != b.dst || a.dstMask != b.dstMask,
      PortsOf(a, true) != PortsOf(b, true) ||
          (a.flags & ruleflag::kDstRange) != (b.flags & ruleflag::kDstRange),
      a.via != b.via || a.viaDevice != b.viaDevice,
      a.tosAnd != b.tosAnd || a.tosXor != b.tosXor,
      !(OtherBits(a) == OtherBits(b)),
  };
  std::vector<std::string> fields;
  for (size_t i = 0; i < std::size(differs); ++i)
    if (differs[i]) fields.push_back(names[i]);
  return fields;
}

// Must ignore the same fields as RuleKey: DiffChain uses this at the ends of a chain and the keys
// between them, and the two have to agree on what one rule is.
bool SameRule(const RuleEntry& a, const RuleEntry& b) {
  // RuleKey's comparison, field by field: the fields map one to one onto the wire image.
  RuleEntry x = a, y = b;
  x.next = y.next = 0;
  x.packetCount = y.packetCount = 0;
  x.byteCount = y.byteCount = 0;
  return x == y;
}

ChainDiff DiffChain(uint16_t chain, const ChainState& before, const ChainState& after) {
  ChainDiff d;
  d.chain = chain;
  if (before.policy != after.policy) {
    d.policyChanged = true;
    d.policyBefore = before.policy;
    d.policyAfter = after.policy;
  }
  // The rules both ends share stay where they are, as the alignment would
  // keep them: only what lies between is numbered and aligned (a firewall
  // uploaded again unchanged, or with a few rules changed, costs a
  // comparison per rule).
  size_t head = 0, tail = 0;
  const size_t na = before.rules.size(), nb = after.rules.size();
  while (head < na && head < nb && SameRule(before.rules[head], after.rules[head])) ++head;
  // The limits leave out the head, so no rule is counted at both ends. X X against X gives head 1
  // and tail 0, and the second X is reported as removed.
  while (tail < na - head && tail < nb - head &&
         SameRule(before.rules[na - 1 - tail], after.rules[nb - 1 - tail]))
    ++tail;
  // Identical rules end here, though d may already carry a policy change.
  if (head == na && head == nb) return d;
  const std::span<const RuleEntry> a(before.rules.data() + head, na - head - tail);
  const std::span<const RuleEntry> b(after.rules.data() + head, nb - head - tail);
  std::vector<uint32_t> ia, ib;
  Number(a, b, ia, ib);
  const std::vector<Match> kept = Aligner(ia, ib).Run();

  // gapOf*: which stretch between kept rules each unkept rule stands in.
  std::vector<bool> keptA(a.size()), keptB(b.size());
  for (const auto& [i, j] : kept) keptA[i] = keptB[j] = true;
  std::vector<size_t> gapA(a.size()), gapB(b.size());
  {
    // A gap's number is the count of kept pairs before it. If the only kept pair is (1, 0), rule 0
    // of a is in gap 0, rules from 2 on are in gap 1, and b has nothing in gap 0.
    size_t gap = 0, i = 0, j = 0;
    for (const auto& [ki, kj] : kept) {
      for (; i < ki; ++i) gapA[i] = gap;
      for (; j < kj; ++j) gapB[j] = gap;
      ++i, ++j, ++gap;
    }
    for (; i < a.size(); ++i) gapA[i] = gap;
    for (; j < b.size(); ++j) gapB[j] = gap;
  }

  // The same rule on both sides, out of order: a move.
  std::vector<size_t> partnerOfB(b.size(), RuleChange::kNone);
  std::vector<bool> takenA(a.size());
  {
    // A queue for each number pairs duplicates in order, the first leftover copy in a with the
    // first in b. Surplus copies stay unpaired for the passes below.
    std::unordered_map<uint32_t, std::deque<size_t>> leftA;
    for (size_t i = 0; i < a.size(); ++i)
      if (!keptA[i]) leftA[ia[i]].push_back(i);
    for (size_t j = 0; j < b.size(); ++j) {
      if (keptB[j]) continue;
      const auto it = leftA.find(ib[j]);
      if (it == leftA.end() || it->second.empty()) continue;
      partnerOfB[j] = it->second.front();
      takenA[it->second.front()] = true;
      it->second.pop_front();
    }
  }
  // A similar rule where one stood: a change.
  std::vector<std::vector<std::string>> fieldsOfB(b.size());
  std::vector<bool> changedB(b.size());
  {
    // i never has to go back, because the gap numbers of b's leftover rules do not fall as j
    // grows. The search uses its own k, so a rule too different for this j can still be paired
    // with the next one.
    size_t i = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      if (keptB[j] || partnerOfB[j] != RuleChange::kNone) continue;
      while (i < a.size() && (keptA[i] || takenA[i] || gapA[i] < gapB[j])) ++i;
      for (size_t k = i; k < a.size() && gapA[k] == gapB[j]; ++k) {
        // Kept rules were given no gap and still hold 0, so in gap 0 only this flag tells them
        // from leftovers.
        if (keptA[k] || takenA[k]) continue;
        std::vector<std::string> fields = ChangedFields(a[k], b[j]);
        // The first rule within the limit is taken, even if a later one in the gap differs in
        // fewer fields.
        if (fields.size() > kMaxChangedFields) continue;
        partnerOfB[j] = k;
        takenA[k] = true;
        changedB[j] = true;
        fieldsOfB[j] = std::move(fields);
        break;
      }
    }
  }

  // Out in the second chain's order, the removals of a stretch first.
  size_t i = 0;
  // i carries on from call to call, so each removal is written once. Moved and changed rules are
  // passed over here because they are written at their place in b.
  const auto removalsUpTo = [&](size_t gap) {
    for (; i < a.size() && (keptA[i] || gapA[i] <= gap); ++i) {
      if (keptA[i] || takenA[i]) continue;
      d.rules.push_back({RuleChangeKind::kRemoved, i, RuleChange::kNone, a[i], {}, {}});
    }
  };
  size_t gap = 0;
  for (size_t j = 0; j < b.size(); ++j) {
    // A kept rule has no entry in gapB, so the running count stands in for it. Removals of the gap
    // thus come out before the additions that took their place and before the kept rule that
    // closes the gap.
    removalsUpTo(keptB[j] ? gap : gapB[j]);
    if (keptB[j]) {
      ++gap;
      continue;
    }
    const size_t k = partnerOfB[j];
    if (k == RuleChange::kNone)
      d.rules.push_back({RuleChangeKind::kAdded, RuleChange::kNone, j, {}, b[j], {}});
    else
      d.rules.push_back({changedB[j] ? RuleChangeKind::kChanged : RuleChangeKind::kMoved, k, j,
                         a[k], b[j], std::move(fieldsOfB[j])});
  }
  // kNone is the largest size_t, so this writes the removals of all remaining gaps, including the
  // case where b is empty.
  removalsUpTo(RuleChange::kNone);
  // Turns positions in the middle part into positions in the chain: with head 3, position 0
  // becomes 3, shown as rule 4. kNone must be skipped, since adding 3 would wrap it round to
  // position 2.
  for (RuleChange& c : d.rules) {
    if (c.before != RuleChange::kNone) c.before += head;
    if (c.after != RuleChange::kNone) c.after += head;
  }
  return d;
}

FirewallDiff DiffFirewalls(const FirewallState& before, const FirewallState& after) {
  FirewallDiff diff;
  for (const uint16_t c : chain::kOrder) {
    ChainDiff d = DiffChain(c, before[c], after[c]);
    if (!d.Empty()) diff.chains.push_back(std::move(d));
  }
  return diff;
}

DiffLine DiffLineOf(uint16_t chain, const RuleChange& c) {
  const std::string rule = ChainName(chain) + " rule ";
  switch (c.kind) {
    case RuleChangeKind::kAdded:
      return {'+', rule + Number1(c.after) + ": " + RuleSummary(c.now)};
    case RuleChangeKind::kRemoved:
      return {'-', rule + Number1(c.before) + ": " + RuleSummary(c.was)};
    case RuleChangeKind::kMoved:
      return {'~', rule + Number1(c.before) + " moved to " + Number1(c.after) + ": " +
                       RuleSummary(c.now)};
    case RuleChangeKind::kChanged: break;
  }
  std::string fields;
  for (const std::string& f : c.fields) fields += (fields.empty() ? "" : ", ") + f;
  std::string position = Number1(c.before);
  // A changed rule can shift without being moved: with one rule added above it, rule 2 reads "rule
  // 2 (now 3) changed".
  if (c.before != c.after) position += " (now " + Number1(c.after) + ")";
  return {'~', rule + position + " changed (" + fields + "): " + RuleSummary(c.was) + ", now " +
                   RuleSummary(c.now)};
}

std::vector<DiffLine> DiffLines(const FirewallDiff& diff) {
  std::vector<DiffLine> lines;
  for (const ChainDiff& d : diff.chains) {
    if (d.policyChanged)
      lines.push_back({'~', ChainName(d.chain) + " policy: " + ActionName(d.policyBefore) +
                                " \u2192 " + ActionName(d.policyAfter)});
    for (const RuleChange& c : d.rules) lines.push_back(DiffLineOf(d.chain, c));
  }
  return lines;
}

std::string DiffSummary(const FirewallDiff& diff) {
  if (diff.Empty()) return "no change";
  std::string out;
  for (const ChainDiff& d : diff.chains) {
    std::vector<std::string> parts;
    if (d.policyChanged)
      parts.push_back("policy " + ActionName(d.policyBefore) + " \u2192 " +
                      ActionName(d.policyAfter));
    // A single rule change is spelled out even when the policy changed too; the two parts are then
    // joined by a comma.
    if (d.rules.size() == 1) {
      const RuleChange& c = d.rules.front();
      switch (c.kind) {
        case RuleChangeKind::kAdded:
          parts.push_back("rule " + Number1(c.after) + " added (" + RuleSummary(c.now) + ")");
          break;
        case RuleChangeKind::kRemoved:
          parts.push_back("rule " + Number1(c.before) + " removed (" + RuleSummary(c.was) + ")");
          break;
        case RuleChangeKind::kMoved:
          parts.push_back("rule " + Number1(c.before) + " moved to " + Number1(c.after) + " (" +
                          RuleSummary(c.now) + ")");
          break;
        case RuleChangeKind::kChanged: {
          std::string fields;
          for (const std::string& f : c.fields) fields += (fields.empty() ? "" : ", ") + f;
          parts.push_back("rule " + Number1(c.after) + " changed: " + fields + " (" +
                          RuleSummary(c.now) + ")");
          break;
        }
      }
    } else if (!d.rules.empty()) {
      // count and words are indexed by the value of RuleChangeKind, so a new or reordered kind
      // needs both adjusted.
      size_t count[4] = {};
      for (const RuleChange& c : d.rules) ++count[static_cast<size_t>(c.kind)];
      const char* words[4] = {"added", "removed", "moved", "changed"};
      std::string counts;
      for (size_t k = 0; k < 4; ++k) {
        if (!count[k]) continue;
        // Only the first count carries the noun: two additions and one removal give "2 rules
        // added, 1 removed".
        counts += (counts.empty() ? std::to_string(count[k]) + ' ' + RuleWord(count[k])
                                  : ", " + std::to_string(count[k])) +
                  ' ' + words[k];
      }
      parts.push_back(counts);
    }
    std::string chainText = ChainName(d.chain) + ": ";
    for (size_t k = 0; k < parts.size(); ++k) chainText += (k ? ", " : "") + parts[k];
    out += (out.empty() ? "" : "; ") + chainText;
  }
  return out;
}
