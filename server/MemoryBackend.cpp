/*
 * Holds the chains' rules and policies in memory and edits them in place under one mutex. Reads
 * hand out copies, so what a caller got does not change with a later edit. A chain number out of
 * range makes at() throw, and the lock guard still releases the mutex.
 */
#include "server/MemoryBackend.h"

namespace corvaned {
bool IsPolicy(uint16_t value) {
  return value == action::kAccept || value == action::kConvert || value == action::kReject ||
         value == action::kBlock;
}

MemoryBackend::MemoryBackend(FirewallState initial, std::vector<MasqEntry> masq)
    : m_state(std::move(initial)), m_masq(std::move(masq)) {}

ChainState MemoryBackend::Chain(uint16_t chain) const {
  const std::lock_guard lock(m_mutex);
  return m_state.at(chain);
}

FirewallState MemoryBackend::Snapshot() const {
  const std::lock_guard lock(m_mutex);
  return m_state;
}

bool MemoryBackend::AppendRule(uint16_t chain, const RuleEntry& rule, size_t& count) {
  const std::lock_guard lock(m_mutex);
  auto& rules = m_state.at(chain).rules;
  // A full chain refuses the rule and leaves count as the caller set it.
  if (rules.size() >= kMaxRules) return false;
  rules.push_back(rule);
  count = rules.size();
  return true;
}

bool MemoryBackend::DeleteRule(uint16_t chain, size_t position, size_t& count) {
  const std::lock_guard lock(m_mutex);
  auto& rules = m_state.at(chain).rules;
  // Positions count from 1: of 3 rules, position 3 erases index 2 and count becomes 2, while 0 and
  // 4 are refused.
  if (position < 1 || position > rules.size()) return false;
  rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(position - 1));
  count = rules.size();
  return true;
}

void MemoryBackend::SetPolicy(uint16_t chain, uint16_t policy) {
  const std::lock_guard lock(m_mutex);
  m_state.at(chain).policy = policy;
}

void MemoryBackend::ClearChain(uint16_t chain) {
  const std::lock_guard lock(m_mutex);
  m_state.at(chain).rules.clear();
}

std::vector<MasqEntry> MemoryBackend::Masquerading() const { return m_masq; }
}  // namespace corvaned
