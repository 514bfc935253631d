// The firewall kept in memory, behind one mutex.
#pragma once
#include <mutex>

#include "server/FirewallBackend.h"

namespace corvaned {
// Its methods may be called from several threads: those that touch the state hold the mutex until
// they return.
class MemoryBackend : public FirewallBackend {
 public:
  MemoryBackend(FirewallState initial, std::vector<MasqEntry> masq);

  ChainState Chain(uint16_t chain) const override;
  FirewallState Snapshot() const override;
  bool AppendRule(uint16_t chain, const RuleEntry& rule, size_t& count) override;
  bool DeleteRule(uint16_t chain, size_t position, size_t& count) override;
  void SetPolicy(uint16_t chain, uint16_t policy) override;
  void ClearChain(uint16_t chain) override;
  std::vector<MasqEntry> Masquerading() const override;

 private:
  // Mutable because the const reads lock it too.
  mutable std::mutex m_mutex;
  FirewallState m_state;
  // Fixed at construction, so Masquerading reads it without the lock.
  const std::vector<MasqEntry> m_masq;
};
}  // namespace corvaned
