/*
 * Stages firewall changes on a copy of a snapshot and keeps the list of those that worked. Begin
 * takes the snapshot; each change then passes the backend's own check where it carries a rule or
 * policy, and goes through Record, which applies it to the staged state with ApplyOp. ApplyOp and
 * CheckOp stand apart from the class so that a backend can replay the same list on its live state
 * at commit.
 */
#include "server/backend/FirewallTransaction.h"

#include "server/backend/FirewallBackend.h"

namespace corvaned {
namespace {
FirewallOp Op(FirewallOp::Kind kind, ChainId chain) {
  FirewallOp op;
  op.kind = kind;
  op.chain = chain;
  return op;
}
}  // namespace

BackendResult ApplyOp(FirewallState& state, const FirewallOp& op, size_t& count) {
  ChainState& chain = At(state, op.chain);
  switch (op.kind) {
    case FirewallOp::Kind::kAppendRule:
      if (chain.rules.size() >= kMaxRules)
        return BackendResult::Fail(BackendStatus::kChainFull, "the chain holds " +
                                                                  std::to_string(kMaxRules) +
                                                                  " rules");
      chain.rules.push_back(op.rule);
      break;
    case FirewallOp::Kind::kDeleteRule:
      // Positions count from 1, so 0 is refused as well as anything past the end; position 1
      // erases the element at begin() + 0.
      if (op.position < 1 || op.position > chain.rules.size())
        return BackendResult::Fail(BackendStatus::kNoSuchRule,
                                   "no rule " + std::to_string(op.position));
      chain.rules.erase(chain.rules.begin() + static_cast<std::ptrdiff_t>(op.position - 1));
      break;
    case FirewallOp::Kind::kSetPolicy: chain.policy = op.policy; break;
    case FirewallOp::Kind::kClearChain: chain.rules.clear(); break;
  }
  count = chain.rules.size();
  return BackendResult::Ok();
}

BackendResult CheckOp(const RuleCheck& check, const FirewallOp& op) {
  switch (op.kind) {
    case FirewallOp::Kind::kAppendRule: return check.ValidateRule(op.chain, op.rule);
    case FirewallOp::Kind::kSetPolicy: return check.ValidatePolicy(op.chain, op.policy);
    // These two carry no rule or policy to check; ApplyOp looks at the position.
    case FirewallOp::Kind::kDeleteRule:
    case FirewallOp::Kind::kClearChain: break;
  }
  return BackendResult::Ok();
}

// m_after is copied from m_before, not from `before`, which has been moved from by then. This
// relies on m_before being declared first.
FirewallTransaction::FirewallTransaction(const RuleCheck& check, FirewallState before,
                                         BackendResult started)
    : m_check(&check),
      m_before(std::move(before)),
      m_after(m_before),
      m_started(std::move(started)) {}

// The operation is listed only after it changed m_after, so replaying m_ops on m_before gives
// m_after. On failure count is left alone.
BackendResult FirewallTransaction::Record(FirewallOp op, size_t& count) {
  if (!m_started.ok()) return m_started;
  BackendResult r = ApplyOp(m_after, op, count);
  if (r.ok()) m_ops.push_back(std::move(op));
  return r;
}

BackendResult FirewallTransaction::AppendRule(ChainId chain, const RuleEntry& rule,
                                              size_t& count) {
  if (BackendResult r = m_check->ValidateRule(chain, rule); !r.ok()) return r;
  FirewallOp op = Op(FirewallOp::Kind::kAppendRule, chain);
  op.rule = rule;
  return Record(std::move(op), count);
}

BackendResult FirewallTransaction::DeleteRule(ChainId chain, size_t position, size_t& count) {
  FirewallOp op = Op(FirewallOp::Kind::kDeleteRule, chain);
  op.position = position;
  return Record(std::move(op), count);
}

BackendResult FirewallTransaction::SetPolicy(ChainId chain, uint16_t policy) {
  if (BackendResult r = m_check->ValidatePolicy(chain, policy); !r.ok()) return r;
  size_t count = 0;
  FirewallOp op = Op(FirewallOp::Kind::kSetPolicy, chain);
  op.policy = policy;
  return Record(std::move(op), count);
}

BackendResult FirewallTransaction::ClearChain(ChainId chain) {
  size_t count = 0;
  return Record(Op(FirewallOp::Kind::kClearChain, chain), count);
}

// A failed snapshot still yields a transaction, which carries the failure. It keeps a pointer to
// this backend, which must outlive it.
FirewallTransaction FirewallBackend::Begin() {
  FirewallState before;
  BackendResult r = Snapshot(before);
  return FirewallTransaction(*this, std::move(before), std::move(r));
}
}  // namespace corvaned
