// A session's chain rebuild (kind 6, then kind 3 per rule) or whole upload
// (kind 11, then per chain kind 6, kind 3s and kind 5), held back from the
// live firewall and committed as one transaction: at the first request that
// is not part of the sequence, or once a whole upload has set the third
// chain's policy. Dropped unapplied when the connection ends first.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "server/backend/FirewallTransaction.h"

namespace corvaned {
class StagedUpload {
 public:
  bool Active() const { return m_transaction.has_value(); }
  bool Whole() const { return m_whole; }
  // Whether a request of this kind on this chain continues the sequence.
  bool Continues(uint8_t kind, ChainId chain) const;

  // t: a transaction begun now, for the session.
  void BeginWhole(FirewallTransaction t);
  // Empties the chain in the staged state; begins a rebuild with begin()
  // when nothing is staged.
  template <class Begin>
  BackendResult BeginChain(Begin begin, ChainId chain) {
    if (!Active()) {
      m_transaction.emplace(begin());
      m_whole = false;
    }
    m_chain = chain;
    return m_transaction->ClearChain(chain);
  }
  // The staged transaction; only while Active().
  FirewallTransaction& Transaction() { return *m_transaction; }
  // Records that a whole upload set this chain's policy; true once all three have.
  bool PolicySet(ChainId chain);

  // What is staged, for the one log line of its commit: "the whole upload:
  // forward chain 2 rules, policy convert; ..." or "the rebuild of the input
  // chain: 3 rules".
  std::string Describe() const;

  // Ends the sequence without applying it; returns how many changes were dropped.
  size_t Discard();

 private:
  std::optional<FirewallTransaction> m_transaction;
  std::optional<ChainId> m_chain;  // the chain the last kind 6 began
  bool m_whole = false;
  unsigned m_policiesSet = 0;  // one bit per chain code
};
}  // namespace corvaned
