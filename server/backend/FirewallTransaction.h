// A set of firewall changes staged against a snapshot and committed as one.
// Every operation is checked when it is made (the firewall's limits, the
// rule positions, kMaxRules), applied to the staged state and recorded, so a
// commit replays exactly what the session was told had succeeded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/backend/BackendResult.h"
#include "server/backend/Chains.h"

namespace corvaned {
class RuleCheck;

struct FirewallOp {
  enum class Kind : uint8_t { kAppendRule, kDeleteRule, kSetPolicy, kClearChain };
  Kind kind = Kind::kClearChain;
  ChainId chain = ChainId::kForward;
  RuleEntry rule;        // kAppendRule
  size_t position = 0;   // kDeleteRule, from 1
  uint16_t policy = 0;   // kSetPolicy
};

// Applies one operation to state, checking positions and kMaxRules only; state
// is unchanged when it fails. count: the chain's rules afterwards.
BackendResult ApplyOp(FirewallState& state, const FirewallOp& op, size_t& count);
// The firewall's own check of an operation's rule or policy.
BackendResult CheckOp(const RuleCheck& check, const FirewallOp& op);

class FirewallTransaction {
 public:
  // started: the snapshot's result; a transaction whose snapshot failed fails
  // every operation with that result.
  FirewallTransaction(const RuleCheck& check, FirewallState before, BackendResult started);

  BackendResult AppendRule(ChainId chain, const RuleEntry& rule, size_t& count);
  BackendResult DeleteRule(ChainId chain, size_t position, size_t& count);
  BackendResult SetPolicy(ChainId chain, uint16_t policy);
  BackendResult ClearChain(ChainId chain);

  const FirewallState& Before() const { return m_before; }
  const FirewallState& After() const { return m_after; }
  const std::vector<FirewallOp>& Ops() const { return m_ops; }
  const BackendResult& Started() const { return m_started; }
  // Room for this many operations, so that a long sequence grows once.
  void Reserve(size_t ops) { m_ops.reserve(ops); }

 private:
  BackendResult Record(FirewallOp op, size_t& count);

  const RuleCheck* m_check;
  FirewallState m_before;
  FirewallState m_after;
  BackendResult m_started;
  std::vector<FirewallOp> m_ops;
};
}  // namespace corvaned
