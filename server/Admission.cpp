/*
 * Hands out connection slots by ticket and keeps the counters that decide the next admission.
 * Admit counts a connection as pending for its address and, if the address is not known, as a
 * stranger. Those counts are given back exactly once, by LoggedIn or by a Release before login;
 * the slot itself is held until Release. A login also makes the address known, which opens the
 * reserve to its later connections.
 */
#include "server/Admission.h"

#include <algorithm>

namespace corvaned {
namespace {
// Enough for every address that logs in on a gateway; past it the oldest
// are forgotten. An address stays known for a month after its last login.
constexpr size_t kKnownAddresses = 4096;
constexpr auto kKnownFor = std::chrono::hours(24 * 30);
}  // namespace

const char* Describe(Admission::Verdict verdict) {
  switch (verdict) {
    case Admission::Verdict::kAdmitted: return "admitted";
    case Admission::Verdict::kFull: return "too many clients";
    case Admission::Verdict::kReserved: return "the remaining slots are kept for known users";
    case Admission::Verdict::kTooManyFromAddress:
      return "too many connections from this address that have not logged in";
  }
  return "?";
}

Admission::Admission(AdmissionLimits limits) : m_limits(limits) {}

bool Admission::Known(uint32_t address, Clock::time_point now) const {
  const auto it = m_knownAddresses.find(address);
  // An expired entry stays in the map but no longer counts; a new login renews it.
  return it != m_knownAddresses.end() && now - it->second < kKnownFor;
}

void Admission::Remember(uint32_t address, Clock::time_point now) {
  // Room is needed only for a new address; one already present just gets a new time. Finding the
  // oldest scans the whole map.
  if (m_knownAddresses.size() >= kKnownAddresses && !m_knownAddresses.count(address)) {
    const auto oldest = std::min_element(
        m_knownAddresses.begin(), m_knownAddresses.end(),
        [](const auto& a, const auto& b) { return a.second < b.second; });
    m_knownAddresses.erase(oldest);
  }
  m_knownAddresses[address] = now;
}

Admission::Verdict Admission::Admit(uint32_t address, Clock::time_point now, Ticket& ticket) {
  ticket = 0;
  if (m_connections.size() >= m_limits.maxConnections) return Verdict::kFull;
  // This limit holds for known addresses too.
  const auto pending = m_preLoginByAddress.find(address);
  if (pending != m_preLoginByAddress.end() && pending->second >= m_limits.preLoginPerAddress)
    return Verdict::kTooManyFromAddress;
  const bool known = Known(address, now);
  // The min keeps the unsigned subtraction from wrapping. 64 slots with 16 reserved leave 48 for
  // strangers; a reserve above the maximum leaves none.
  const unsigned open = m_limits.maxConnections - std::min(m_limits.reserved, m_limits.maxConnections);
  if (!known && m_strangers >= open) return Verdict::kReserved;
  ++m_preLoginByAddress[address];
  if (!known) ++m_strangers;
  ticket = m_next++;
  // The known flag is fixed at admission, so the later decrement of m_strangers matches the
  // increment here, even if the address becomes known meanwhile.
  m_connections.emplace(ticket, Connection{address, false, known});
  return Verdict::kAdmitted;
}

void Admission::LoggedIn(Ticket ticket, Clock::time_point now) {
  const auto it = m_connections.find(ticket);
  // A repeated call or an unknown ticket must not lower the counters again.
  if (it == m_connections.end() || it->second.loggedIn) return;
  Connection& c = it->second;
  c.loggedIn = true;
  // Erasing at zero keeps the map limited to addresses with pending connections.
  if (--m_preLoginByAddress[c.address] == 0) m_preLoginByAddress.erase(c.address);
  if (!c.known) --m_strangers;
  Remember(c.address, now);
}

void Admission::Release(Ticket ticket) {
  const auto it = m_connections.find(ticket);
  if (it == m_connections.end()) return;
  // Copied because erase invalidates the iterator and the counters still need the values.
  const Connection c = it->second;
  m_connections.erase(it);
  if (c.loggedIn) return;
  if (--m_preLoginByAddress[c.address] == 0) m_preLoginByAddress.erase(c.address);
  if (!c.known) --m_strangers;
}
}  // namespace corvaned
