// The firewall kept in memory, behind one mutex. A new commit confirms the
// one before it, so probation never blocks another session here.
#pragma once
#include <mutex>
#include <optional>

#include "server/backend/FirewallBackend.h"

namespace corvaned {
class MemoryBackend : public FirewallBackend {
 public:
  MemoryBackend(FirewallState initial, std::vector<MasqEntry> masq);

  BackendResult ReadChain(ChainId chain, ChainState& out) override;
  BackendResult Snapshot(FirewallState& out) override;
  BackendResult Masquerading(std::vector<MasqEntry>& out) override;
  RuleLimits Limits() const override { return RuleLimits::kAnyRule; }
  BackendResult CommitOps(const std::vector<FirewallOp>& ops) override;
  BackendResult Confirm() override;
  BackendResult Revert() override;

 private:
  std::mutex m_mutex;
  FirewallState m_state;
  std::optional<FirewallState> m_beforeLastCommit;  // set while a commit is on probation
  const std::vector<MasqEntry> m_masq;
};
}  // namespace corvaned
