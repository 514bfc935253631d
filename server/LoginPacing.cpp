#include "server/LoginPacing.h"

#include <thread>

namespace corvaned {
namespace {
// A sleep overshoots by the timer slack and the scheduler: the last stretch is spun.
constexpr auto kSpun = std::chrono::microseconds(200);
// No answer waits longer than this, whatever the checks took.
constexpr auto kLongest = std::chrono::seconds(1);
}  // namespace

void LoginPacing::Checked(Clock::duration took) {
  const int64_t sample = std::min(took, Clock::duration(kLongest)).count();
  // A statistic: two threads updating at once lose one sample, nothing more.
  const int64_t old = m_typical.load(std::memory_order_relaxed);
  m_typical.store(old == 0 ? sample : old + (sample - old) / 8, std::memory_order_relaxed);
}

LoginPacing::Clock::duration LoginPacing::Typical() const {
  return Clock::duration(m_typical.load(std::memory_order_relaxed));
}

void LoginPacing::WaitFrom(Clock::time_point from) const {
  const Clock::time_point until = from + Typical();
  if (until - Clock::now() > kSpun) std::this_thread::sleep_until(until - kSpun);
  while (Clock::now() < until) {
  }
}
}  // namespace corvaned
