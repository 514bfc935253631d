// Dead rules: a rule is shadowed when the rules before it in its chain
// together take every packet it would match, so it never decides a packet.
// Built on the matcher's meaning of a rule (RuleMatcher.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "proto/RuleEntry.h"
#include "model/RuleMatcher.h"

struct RuleReach {
  enum class Kind {
    kReached,    // some packet meets this rule first (witness is one)
    kShadowed,   // earlier rules take all its packets (covering lists them)
    kRefused,    // the kernel backend cannot install it (refusal says why)
    kUndecided,  // the earlier rules cut its packets into too many pieces to tell
  };
  Kind kind = Kind::kReached;
  // kShadowed: the earlier rules, from 0 in chain order, that take some of
  // its packets first; together they take them all.
  std::vector<size_t> covering;
  // kShadowed: every covering rule does what this one would; otherwise the
  // rule never takes effect, usually a mistake.
  bool redundant = false;
  std::optional<Packet> witness;  // kReached
  std::string refusal;            // kRefused
};

// Rules the kernel backend refuses cover nothing: they are never installed.
RuleReach AnalyseRule(uint16_t chain, std::span<const RuleEntry> rules, size_t index);

struct ShadowFinding {
  size_t rule = 0;  // from 0
  std::vector<size_t> covering;
  bool redundant = false;
};
struct RefusedRule {
  size_t rule = 0;  // from 0
  std::string refusal;
};
struct ChainAnalysis {
  std::vector<ShadowFinding> shadowed;  // in chain order
  std::vector<RefusedRule> refused;     // in chain order
  // Whether a shadowed rule does something other than what takes its packets.
  bool AnyNeverTakesEffect() const;
  // The finding for a rule, if it is shadowed.
  const ShadowFinding* Find(size_t rule) const;
};
ChainAnalysis AnalyseChain(uint16_t chain, std::span<const RuleEntry> rules);
