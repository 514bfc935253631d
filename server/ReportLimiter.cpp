#include "server/ReportLimiter.h"

namespace corvaned {
std::string ReportLimiter::Report::Repeats() const {
  if (passedOver == 0) return {};
  return ", " + std::to_string(passedOver) + " more like it since the last";
}

ReportLimiter::Report ReportLimiter::ShouldReport(uint64_t key, Clock::time_point now) {
  // Kept a second interval, so the line after a quiet one still counts
  // what came before it.
  m_last.ForgetBefore(now - 2 * m_interval);
  const auto [entry, fresh] = m_last.Touch(key, now);
  Report r;
  if (!fresh && now - entry.reported < m_interval) {
    if (entry.lines >= m_burst) {
      ++entry.passedOver;
      return r;
    }
    ++entry.lines;
    r.due = true;
    return r;
  }
  r.due = true;
  r.passedOver = entry.passedOver;
  entry = Entry{now, 1, 0};
  return r;
}
}  // namespace corvaned
