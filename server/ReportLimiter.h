// Says whether something about an address is worth a log line: once per
// address per interval, so a flood of refusals costs one line a minute.
// Not locked; time is passed in.
#pragma once
#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace corvaned {
class ReportLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ReportLimiter(Clock::duration interval = std::chrono::minutes(1))
      : m_interval(interval) {}

  bool ShouldReport(uint32_t address, Clock::time_point now);

 private:
  const Clock::duration m_interval;
  std::unordered_map<uint32_t, Clock::time_point> m_last;
};
}  // namespace corvaned
