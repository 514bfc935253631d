// How long a checked refusal takes, so that a login refused unchecked (over
// its budget) is answered after as long: seen from outside, a throttled
// address looks like any other, and a right password from it like a wrong
// one. Shared by the session threads; time is passed in.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace corvaned {
class LoginPacing {
 public:
  using Clock = std::chrono::steady_clock;
  // A checked login was refused this long after its request arrived.
  void Checked(Clock::duration took);
  // What an answer should take: a running average of the checked refusals.
  Clock::duration Typical() const;
  // Waits until `from + Typical()`: sleeps the most of it and spins the rest,
  // so that a short wait is as exact as the check it stands for.
  void WaitFrom(Clock::time_point from) const;

 private:
  std::atomic<int64_t> m_typical{0};  // in the clock's ticks; 0 until one was checked
};
}  // namespace corvaned
