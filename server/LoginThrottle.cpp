/*
 * Counts recent refusals per address and turns the count into a delay that doubles up to a cap.
 */
#include "server/LoginThrottle.h"

#include <algorithm>
#include <cmath>

namespace corvaned {
namespace {
constexpr size_t kPruneAbove = 4096;
}

LoginThrottle::LoginThrottle(double baseSeconds, double capSeconds, Clock::duration window)
    : m_base(baseSeconds), m_cap(capSeconds), m_window(window) {}

LoginThrottle::Clock::duration LoginThrottle::RecordFailure(uint32_t address,
                                                            Clock::time_point now) {
  const std::lock_guard lock(m_mutex);
  if (m_records.size() > kPruneAbove)
    std::erase_if(m_records, [&](const auto& item) { return now - item.second.last > m_window; });
  Record& r = m_records[address];
  // Pruning runs only on a large map, so an expired count is also reset here.
  if (r.count > 0 && now - r.last > m_window) r.count = 0;
  // The ceiling keeps the count from wrapping and the power of two finite.
  r.count = std::min(r.count + 1, 64u);
  r.last = now;
  // With base 1 and cap 30, the third refusal waits 1 * 2^2 = 4 seconds and the sixth 30 instead
  // of 32.
  const double seconds = std::min(m_base * std::ldexp(1.0, static_cast<int>(r.count) - 1), m_cap);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace corvaned
