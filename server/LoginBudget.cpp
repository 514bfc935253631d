#include "server/LoginBudget.h"

#include <algorithm>

namespace corvaned {
namespace {
// An address stays known for a month after its last login, like Admission's.
constexpr auto kKnownFor = std::chrono::hours(24 * 30);
constexpr size_t kKnownAddresses = 4096;
// The overall refusal line is keyed apart from every address's.
constexpr uint64_t kOverallReport = uint64_t{1} << 32;
}  // namespace

LoginBudget::LoginBudget(LoginBudgetLimits limits)
    : m_limits(limits),
      m_addresses(limits.addresses),
      m_networks(limits.addresses),
      m_known(kKnownAddresses),
      m_overall{limits.overallPerSecond, Clock::time_point::min()} {}

void LoginBudget::Refill(Bucket& b, double capacity, double perWindow, Clock::duration window,
                         Clock::time_point now) const {
  if (b.updated == Clock::time_point::min()) {
    b.tokens = capacity;
  } else if (now > b.updated) {
    const double windows =
        std::chrono::duration<double>(now - b.updated) / std::chrono::duration<double>(window);
    b.tokens = std::min(capacity, b.tokens + windows * perWindow);
  }
  b.updated = std::max(b.updated, now);
}

LoginBudget::Bucket& LoginBudget::Fill(RecentMap<uint32_t, Bucket>& map, uint32_t key,
                                       double capacity, double perWindow, Clock::time_point now) {
  // A budget untouched for a whole window is full again: the same as none.
  map.ForgetBefore(now - m_limits.window);
  const auto [bucket, fresh] = map.Touch(key, now);
  if (fresh) bucket = Bucket{capacity, now};
  Refill(bucket, capacity, perWindow, m_limits.window, now);
  return bucket;
}

LoginBudget::Verdict LoginBudget::Attempt(uint32_t address, Clock::time_point now) {
  const std::lock_guard lock(m_mutex);
  m_known.ForgetBefore(now - kKnownFor);
  const bool known = m_known.Find(address) != nullptr;
  Bucket& own = Fill(m_addresses, address, m_limits.perAddress, m_limits.perAddress, now);
  Bucket& network =
      Fill(m_networks, address & m_limits.networkMask, m_limits.perNetwork, m_limits.perNetwork, now);
  if (!known)
    Refill(m_overall, m_limits.overallPerSecond, m_limits.overallPerSecond, std::chrono::seconds(1),
           now);
  Verdict v;
  const bool overall = known || m_overall.tokens >= 1;
  if (own.tokens >= 1 && network.tokens >= 1 && overall) {
    own.tokens -= 1;
    network.tokens -= 1;
    if (!known) m_overall.tokens -= 1;
    v.check = true;
    return v;
  }
  // One line a minute per address over its own budgets, one for the
  // overall rate whichever addresses meet it.
  v.overall = own.tokens >= 1 && network.tokens >= 1;
  v.report = m_reports.ShouldReport(v.overall ? kOverallReport : uint64_t{address}, now);
  return v;
}

void LoginBudget::Took(uint32_t address, Clock::duration took) {
  const std::lock_guard lock(m_mutex);
  if (m_known.Find(address) || m_limits.overallShare <= 0) return;
  const double share = m_limits.overallShare / m_limits.overallPerSecond;  // seconds per check
  const double more = std::chrono::duration<double>(took).count() / share - 1;
  // A debt of at most one second's rate: a single very slow check (a
  // stalled machine) does not shut strangers out for long.
  if (more > 0) m_overall.tokens = std::max(-m_limits.overallPerSecond, m_overall.tokens - more);
}

void LoginBudget::Succeeded(uint32_t address, Clock::time_point now) {
  const std::lock_guard lock(m_mutex);
  Bucket& own = Fill(m_addresses, address, m_limits.perAddress, m_limits.perAddress, now);
  Bucket& network =
      Fill(m_networks, address & m_limits.networkMask, m_limits.perNetwork, m_limits.perNetwork, now);
  own.tokens = std::min(m_limits.perAddress, own.tokens + 1);
  network.tokens = std::min(m_limits.perNetwork, network.tokens + 1);
  m_known.Touch(address, now);
}

std::pair<size_t, size_t> LoginBudget::Held() const {
  const std::lock_guard lock(m_mutex);
  return {m_addresses.Size(), m_networks.Size()};
}
}  // namespace corvaned
