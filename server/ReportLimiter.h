// Says whether something about a key (an address, say) is worth a log line:
// `burst` times per key per interval (once by default), so a flood of
// refusals costs one line a minute, and the next line counts the ones passed
// over since the last. At most
// `capacity` keys are remembered, so a flood from many addresses costs
// bounded memory; a key quiet for two intervals is forgotten. Not locked;
// time is passed in.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "server/RecentMap.h"

namespace corvaned {
class ReportLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ReportLimiter(Clock::duration interval = std::chrono::minutes(1),
                         size_t capacity = 16384, unsigned burst = 1)
      : m_interval(interval), m_burst(burst ? burst : 1), m_last(capacity) {}

  struct Report {
    bool due = false;
    uint64_t passedOver = 0;  // lines not written for this key since its last one
    explicit operator bool() const { return due; }
    // ", N more like it since the last" or nothing, to end the line with.
    std::string Repeats() const;
  };
  Report ShouldReport(uint64_t key, Clock::time_point now);

 private:
  struct Entry {
    Clock::time_point reported;  // the first line of this interval
    unsigned lines = 0;          // written in this interval
    uint64_t passedOver = 0;
  };
  const Clock::duration m_interval;
  const unsigned m_burst;
  RecentMap<uint64_t, Entry> m_last;
};
// The same, shared by threads.
class SharedReportLimiter {
 public:
  using Clock = ReportLimiter::Clock;
  SharedReportLimiter(Clock::duration interval, size_t capacity, unsigned burst)
      : m_limiter(interval, capacity, burst) {}
  ReportLimiter::Report ShouldReport(uint64_t key, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    return m_limiter.ShouldReport(key, now);
  }

 private:
  std::mutex m_mutex;
  ReportLimiter m_limiter;
};
}  // namespace corvaned
