// The gateway's live firewall as the daemon sees it. Every call is atomic
// with respect to every other. Changes go through a FirewallTransaction:
// all of its operations land or none do, and the last commit stays
// revertible until it is confirmed.
#pragma once
#include <vector>

#include "proto/GatewayStatus.h"
#include "proto/MasqLine.h"
#include "server/backend/BackendResult.h"
#include "server/backend/Chains.h"
#include "server/backend/FirewallTransaction.h"
#include "server/backend/RuleCheck.h"

namespace corvaned {
// One masqueraded connection, in the client's own record and wire form.
using ::MasqEntry;

class FirewallBackend : public RuleCheck {
 public:
  static constexpr size_t kMaxRules = corvaned::kMaxRules;

  virtual ~FirewallBackend() = default;

  // One chain, with live counters where the backend has them.
  virtual BackendResult ReadChain(ChainId chain, ChainState& out) = 0;
  virtual BackendResult Snapshot(FirewallState& out) = 0;
  // A snapshot to save, and the same firewall as a ruleset file that
  // `nft -f` loads (empty for a backend that has none), taken together.
  virtual BackendResult SnapshotToSave(FirewallState& out, std::string& ruleset) {
    ruleset.clear();
    return Snapshot(out);
  }
  virtual BackendResult Masquerading(std::vector<MasqEntry>& out) = 0;
  // Base chains of other tables on the hooks this backend's chains use;
  // none for a backend that filters nothing.
  virtual BackendResult OtherFilters(std::vector<OtherFilter>& out) {
    out.clear();
    return BackendResult::Ok();
  }
  // What this backend can express; the checks below follow it.
  virtual RuleLimits Limits() const = 0;
  BackendResult ValidateRule(ChainId chain, const RuleEntry& rule) const final {
    return CheckRuleWithin(Limits(), chain, rule);
  }
  BackendResult ValidatePolicy(ChainId chain, uint16_t policy) const final {
    return CheckPolicyWithin(Limits(), chain, policy);
  }

  // Stages changes against a snapshot taken now.
  FirewallTransaction Begin();
  // Every operation, in order, on the live state, each checked against this
  // backend's limits, or none (a failed commit leaves the live state as it
  // was). Operations are replayed, not a staged state copied, so concurrent
  // one-rule changes from other sessions are kept.
  virtual BackendResult CommitOps(const std::vector<FirewallOp>& ops) = 0;
  // A staged transaction's operations; its failed snapshot fails it.
  BackendResult Commit(const FirewallTransaction& transaction) {
    if (!transaction.Started().ok()) return transaction.Started();
    return CommitOps(transaction.Ops());
  }
  // The last commit is on probation until one of these: Confirm keeps it and
  // forgets the previous state; Revert puts the state from before the last
  // commit back. With nothing on probation both change nothing.
  virtual BackendResult Confirm() = 0;
  virtual BackendResult Revert() = 0;
};
}  // namespace corvaned
