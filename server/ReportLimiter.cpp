/*
 * Keeps the time of the last report per address; a refused call leaves it alone, so a steady flood
 * still gets its next report.
 */
#include "server/ReportLimiter.h"

namespace corvaned {
namespace {
constexpr size_t kPruneAbove = 4096;
}

bool ReportLimiter::ShouldReport(uint32_t address, Clock::time_point now) {
  // Expired entries would be reported again anyway, so dropping them changes no answer.
  if (m_last.size() > kPruneAbove)
    std::erase_if(m_last, [&](const auto& item) { return now - item.second >= m_interval; });
  const auto [it, fresh] = m_last.try_emplace(address, now);
  if (fresh) return true;
  if (now - it->second < m_interval) return false;
  it->second = now;
  return true;
}
}  // namespace corvaned
