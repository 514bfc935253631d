/*
 * Keeps one staged transaction plus the flags that tell a whole upload from a single chain
 * rebuild, so the caller can ask whether the next request still belongs.
 */
#include "server/StagedUpload.h"

#include "link/Packet.h"

namespace corvaned {
bool StagedUpload::Continues(uint8_t kind, ChainId chain) const {
  if (!Active()) return false;
  if (kind == kind::kAddRule) return m_chain == chain;
  return m_whole && (kind == kind::kBeginChain || kind == kind::kSetPolicy);
}

void StagedUpload::BeginWhole(FirewallBackend& backend) {
  m_transaction.emplace(backend.Begin());
  m_chain.reset();
  m_whole = true;
  m_policiesSet = 0;
}

BackendResult StagedUpload::BeginChain(FirewallBackend& backend, ChainId chain) {
  // Within a running sequence the transaction is kept, so chains cleared earlier stay staged.
  if (!Active()) {
    m_transaction.emplace(backend.Begin());
    m_whole = false;
  }
  m_chain = chain;
  return m_transaction->ClearChain(chain);
}

bool StagedUpload::PolicySet(ChainId chain) {
  m_policiesSet |= 1u << ChainCode(chain);
  return m_whole && m_policiesSet == 0b111;
}

size_t StagedUpload::Discard() {
  // Counted before the reset destroys the operations.
  const size_t dropped = Active() ? m_transaction->Ops().size() : 0;
  m_transaction.reset();
  m_chain.reset();
  m_whole = false;
  m_policiesSet = 0;
  return dropped;
}
}  // namespace corvaned
