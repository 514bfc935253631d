/*
 * Keeps token buckets per address and per /24 network and decides whether a login may be checked.
 * Attempt tops up both buckets for the time passed, then takes a token from each or refuses;
 * Succeeded puts one back in each. Both hold the mutex throughout, and Fill and Prune rely on
 * that, since they take no lock themselves.
 */
#include "server/LoginBudget.h"

#include <algorithm>

namespace corvaned {
namespace {
constexpr size_t kPruneAbove = 4096;
constexpr uint32_t kNetworkMask = 0xFFFFFF00;
}  // namespace

LoginBudget::LoginBudget(LoginBudgetLimits limits) : m_limits(limits) {}

LoginBudget::Bucket& LoginBudget::Fill(std::unordered_map<uint32_t, Bucket>& map, uint32_t key,
                                       double capacity, Clock::time_point now) {
  const auto [it, fresh] = map.try_emplace(key);
  Bucket& b = it->second;
  if (fresh) {
    b.tokens = capacity;
  } else {
    const double windows = std::chrono::duration<double>(now - b.updated) /
                           std::chrono::duration<double>(m_limits.window);
    // With capacity 10 and a one-minute window, 6 seconds are 0.1 windows and add 1 token. The sum
    // stops at capacity, and a time before the last update adds nothing.
    b.tokens = std::min(capacity, b.tokens + std::max(0.0, windows) * capacity);
  }
  b.updated = now;
  return b;
}

void LoginBudget::Prune(Clock::time_point now) {
  // A budget untouched for a whole window is full again: the same as none.
  for (auto* map : {&m_addresses, &m_networks})
    if (map->size() > kPruneAbove)
      std::erase_if(*map, [&](const auto& item) {
        return now - item.second.updated > m_limits.window;
      });
}

LoginBudget::Verdict LoginBudget::Attempt(uint32_t address, Clock::time_point now) {
  const std::lock_guard lock(m_mutex);
  Prune(now);
  Bucket& own = Fill(m_addresses, address, m_limits.perAddress, now);
  Bucket& network = Fill(m_networks, address & kNetworkMask, m_limits.perNetwork, now);
  Verdict v;
  // Both buckets must hold a whole token before either is charged, so a refusal costs nothing.
  if (own.tokens >= 1 && network.tokens >= 1) {
    own.tokens -= 1;
    network.tokens -= 1;
    v.check = true;
    return v;
  }
  v.report = m_reports.ShouldReport(address, now);
  return v;
}

void LoginBudget::Succeeded(uint32_t address, Clock::time_point now) {
  const std::lock_guard lock(m_mutex);
  Bucket& own = Fill(m_addresses, address, m_limits.perAddress, now);
  Bucket& network = Fill(m_networks, address & kNetworkMask, m_limits.perNetwork, now);
  // Capped, because the bucket may have refilled since the attempt was taken.
  own.tokens = std::min(m_limits.perAddress, own.tokens + 1);
  network.tokens = std::min(m_limits.perNetwork, network.tokens + 1);
}
}  // namespace corvaned
