/*
 * Keeps the firewall as plain data and copies it in and out under the mutex. CommitOps builds the
 * next state beside the live one and sets the replaced state aside, where Revert can fetch it
 * until Confirm or the next commit discards it.
 */
#include "server/backend/MemoryBackend.h"

namespace corvaned {
MemoryBackend::MemoryBackend(FirewallState initial, std::vector<MasqEntry> masq)
    : m_state(std::move(initial)), m_masq(std::move(masq)) {}

BackendResult MemoryBackend::ReadChain(ChainId chain, ChainState& out) {
  const std::lock_guard lock(m_mutex);
  out = At(m_state, chain);
  return BackendResult::Ok();
}

BackendResult MemoryBackend::Snapshot(FirewallState& out) {
  const std::lock_guard lock(m_mutex);
  out = m_state;
  return BackendResult::Ok();
}

// No lock is needed: the list is const from construction on.
BackendResult MemoryBackend::Masquerading(std::vector<MasqEntry>& out) {
  out = m_masq;
  return BackendResult::Ok();
}

BackendResult MemoryBackend::CommitOps(const std::vector<FirewallOp>& ops) {
  const std::lock_guard lock(m_mutex);
  FirewallState next = m_state;
  size_t count = 0;
  for (const FirewallOp& op : ops) {
    BackendResult r = CheckOp(*this, op);
    if (r.ok()) r = ApplyOp(next, op, count);
    if (!r.ok()) return r;
  }
  // Reached only when each operation has passed; a refused one returns earlier, with m_state
  // untouched.
  m_beforeLastCommit = std::move(m_state);
  m_state = std::move(next);
  return BackendResult::Ok();
}

BackendResult MemoryBackend::Confirm() {
  const std::lock_guard lock(m_mutex);
  m_beforeLastCommit.reset();
  return BackendResult::Ok();
}

BackendResult MemoryBackend::Revert() {
  const std::lock_guard lock(m_mutex);
  if (m_beforeLastCommit) m_state = std::move(*m_beforeLastCommit);
  m_beforeLastCommit.reset();
  return BackendResult::Ok();
}
}  // namespace corvaned
