// Slows down guessing: each refused login from an address waits longer
// before its answer, while the address keeps failing.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace corvaned {
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // base: delay of the first refusal; it doubles per recent refusal up to
  // cap. Refusals older than window are forgotten.
  LoginThrottle(double baseSeconds, double capSeconds,
                Clock::duration window = std::chrono::minutes(15));

  // Records one refusal and returns how long to wait before answering it.
  Clock::duration RecordFailure(uint32_t address, Clock::time_point now);

 private:
  struct Record {
    unsigned count = 0;
    Clock::time_point last;
  };
  const double m_base;
  const double m_cap;
  const Clock::duration m_window;
  std::mutex m_mutex;
  std::unordered_map<uint32_t, Record> m_records;
};
}  // namespace corvaned
