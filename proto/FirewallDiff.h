// What changed between two firewalls, per chain: rules added, removed, moved
// and changed (with the fields that differ), and policy changes. One place
// for every comparison: revisions in the daemon, corvane-cli's diff and the
// desktop's history and comparison windows.
//
// Rules are compared by everything but their counters and the wire's next
// field, so a firewall read back from a gateway equals the document it came
// from. The rules both sides keep in the same order are found first (a
// patience alignment: rules that occur once on each side anchor it, the
// stretches between them are aligned the same way, short stretches by a
// longest common subsequence); what is left is a move when the same rule
// stands on both sides, a change when a rule of one side stands where a
// similar one stood, and otherwise an addition or a removal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "proto/FirewallState.h"

enum class RuleChangeKind : uint8_t { kAdded, kRemoved, kMoved, kChanged };

struct RuleChange {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  RuleChangeKind kind = RuleChangeKind::kAdded;
  size_t before = kNone;  // position in the first firewall's chain, from 0; none when added
  size_t after = kNone;   // position in the second's; none when removed
  RuleEntry was;          // the rule before (removed, moved, changed)
  RuleEntry now;          // the rule after (added, moved, changed)
  std::vector<std::string> fields;  // kChanged: the fields that differ (RuleFieldNames order)
};

struct ChainDiff {
  uint16_t chain = 0;  // chain code
  bool policyChanged = false;
  uint16_t policyBefore = 0;
  uint16_t policyAfter = 0;
  // In the second chain's order; a removal where the rule stood.
  std::vector<RuleChange> rules;
  bool Empty() const { return !policyChanged && rules.empty(); }
};

struct FirewallDiff {
  std::vector<ChainDiff> chains;  // only chains that differ, in chain::kOrder
  bool Empty() const { return chains.empty(); }
};

// One line of the readable form: mark '+' (added), '-' (removed) or '~'
// (moved, changed, policy), and the text after it.
struct DiffLine {
  char mark = '~';
  std::string text;
  bool operator==(const DiffLine&) const = default;
};

// The names RuleChange::fields uses, in this order: "action", "protocol",
// "source", "source ports", "destination", "destination ports", "via",
// "tos", "other bits".
const std::vector<std::string>& RuleFieldNames();
// The fields in which a and b differ (counters and next never count).
std::vector<std::string> ChangedFields(const RuleEntry& a, const RuleEntry& b);
// a and b are the same rule: equal but for counters and next.
bool SameRule(const RuleEntry& a, const RuleEntry& b);

ChainDiff DiffChain(uint16_t chain, const ChainState& before, const ChainState& after);
FirewallDiff DiffFirewalls(const FirewallState& before, const FirewallState& after);

// Every difference as a line, chain by chain; rule numbers from 1:
//   ~ input policy: accept → block
//   + forward rule 3: accept tcp 10.0.0.0/8 → any:22
//   - forward rule 5: block all any → any
//   ~ forward rule 2 moved to 4: accept udp any → any:53
//   ~ forward rule 1 changed (source): accept tcp 10.0.0.0/8 → any:22, now accept tcp 10.1.0.0/16 → any:22
std::vector<DiffLine> DiffLines(const FirewallDiff& diff);
// The line of one change, as DiffLines writes it.
DiffLine DiffLineOf(uint16_t chain, const RuleChange& change);
// One line for the whole difference: a single change in full ("forward:
// rule 3 added (accept tcp 10.0.0.0/8 → any:22)", "input: policy accept →
// block"), several as counts per chain ("forward: 2 added, 1 removed;
// input: policy accept → block"), none as "no change".
std::string DiffSummary(const FirewallDiff& diff);
