// The daemon's one waiting place: descriptors to watch, timers at monotonic
// times and work posted from other threads, all run on the thread that
// calls Run(). Timers replace polling ticks: a deadline costs nothing until
// it falls due.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/UniqueFd.h"

namespace corvaned {
class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using TimerId = uint64_t;

  EventLoop();
  // False with error set when the loop's own descriptors cannot be had.
  bool Open(std::string& error);

  // Calls fn on the loop thread whenever fd is readable. Loop thread only
  // (or before Run).
  void Watch(int fd, std::function<void()> fn);
  // Stops watching fd until `until`: for a descriptor that stays readable
  // while nothing can be done about it. Loop thread only.
  void PauseWatch(int fd, Clock::time_point until);

  // Thread-safe. fn runs on the loop thread at or soon after `at`, unless
  // cancelled first. Ids are never reused.
  TimerId Schedule(Clock::time_point at, std::function<void()> fn);
  // True when the timer had not started to run; it never will then.
  bool Cancel(TimerId id);
  // Thread-safe: fn runs on the loop thread at its next turn.
  void Post(std::function<void()> fn);

  // Runs until Quit(); false with error set when waiting itself failed.
  bool Run(std::string& error);
  void Quit() { m_quit = true; }  // loop thread only

 private:
  void ArmLocked(Clock::time_point earliest);
  void RunDueTimers();
  void RunPosted();

  UniqueFd m_timerFd;
  UniqueFd m_wakeFd;  // eventfd: Post() from other threads
  struct Watched {
    int fd;
    std::function<void()> fn;
    Clock::time_point pausedUntil;
  };
  std::vector<Watched> m_watches;
  bool m_quit = false;

  std::mutex m_mutex;
  std::multimap<Clock::time_point, TimerId> m_order;
  std::unordered_map<TimerId, std::multimap<Clock::time_point, TimerId>::iterator> m_byId;
  std::unordered_map<TimerId, std::function<void()>> m_callbacks;
  TimerId m_nextId = 1;
  Clock::time_point m_armedFor = Clock::time_point::max();
  std::vector<std::function<void()>> m_posted;
};
}  // namespace corvaned
