/*
 * Runs timers, posted functions and the callbacks of watched descriptors on the one thread that is
 * in Run, which waits for all of them in a single poll without a timeout. A timerfd set for the
 * earliest timer and an eventfd written by Post end that wait, so Open must succeed first. The
 * mutex guards the timers and the posted queue, which other threads may use; the watches have no
 * lock. Callbacks are called with the mutex released.
 */
#include "server/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

#include <cerrno>
#include <cstring>

namespace corvaned {
EventLoop::EventLoop() = default;

bool EventLoop::Open(std::string& error) {
  m_timerFd.Reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  m_wakeFd.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (m_timerFd.Valid() && m_wakeFd.Valid()) return true;
  error = std::string("cannot create the event loop: ") + std::strerror(errno);
  return false;
}

void EventLoop::Watch(int fd, std::function<void()> fn) {
  m_watches.push_back({fd, std::move(fn), Clock::time_point::min()});
}

void EventLoop::PauseWatch(int fd, Clock::time_point until) {
  for (auto& w : m_watches)
    if (w.fd == fd) w.pausedUntil = until;
  Schedule(until, {});  // wakes the loop to watch it again
}

EventLoop::TimerId EventLoop::Schedule(Clock::time_point at, std::function<void()> fn) {
  const std::lock_guard lock(m_mutex);
  const TimerId id = m_nextId++;
  m_byId.emplace(id, m_order.emplace(at, id));
  m_callbacks.emplace(id, std::move(fn));
  // The descriptor moves only for an earlier time: armed for second 10, a timer for 12 leaves it
  // alone and one for 5 moves it.
  if (at < m_armedFor) ArmLocked(at);
  return id;
}

// False means the id is unknown or its timer was already taken out to run, so on another thread
// the callback may still be running.
bool EventLoop::Cancel(TimerId id) {
  const std::lock_guard lock(m_mutex);
  const auto it = m_byId.find(id);
  if (it == m_byId.end()) return false;
  m_order.erase(it->second);
  m_byId.erase(it);
  m_callbacks.erase(id);
  // The timer descriptor may still fire for it; RunDueTimers then re-arms.
  return true;
}

void EventLoop::Post(std::function<void()> fn) {
  {
    const std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(fn));
  }
  const uint64_t one = 1;
  // Cannot fail short of the counter overflowing, which takes 2^64 posts.
  [[maybe_unused]] const ssize_t w = write(m_wakeFd.Get(), &one, sizeof one);
}

// The caller holds m_mutex. The value max() stands for no timer and leaves spec at zero, which
// disarms the descriptor.
void EventLoop::ArmLocked(Clock::time_point earliest) {
  m_armedFor = earliest;
  itimerspec spec{};
  if (earliest != Clock::time_point::max()) {
    const auto since = earliest.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    spec.it_value.tv_sec = static_cast<time_t>(secs.count());
    spec.it_value.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
    // Zero would disarm: a time at the clock's origin is long past anyway.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
  }
  // steady_clock is CLOCK_MONOTONIC on Linux, so its times are absolute here.
  timerfd_settime(m_timerFd.Get(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

// Takes out one due timer at a time and calls it unlocked, so a callback may schedule timers or
// cancel another that is also due.
void EventLoop::RunDueTimers() {
  uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t r = read(m_timerFd.Get(), &expirations, sizeof expirations);
  for (;;) {
    std::function<void()> fn;
    {
      const std::lock_guard lock(m_mutex);
      const auto first = m_order.begin();
      if (first == m_order.end() || first->first > Clock::now()) {
        // Also renews m_armedFor, which still holds the time that passed; Schedule would otherwise
        // find no new timer earlier and leave the descriptor unarmed.
        ArmLocked(first == m_order.end() ? Clock::time_point::max() : first->first);
        return;
      }
      const TimerId id = first->second;
      m_order.erase(first);
      m_byId.erase(id);
      auto node = m_callbacks.extract(id);
      fn = std::move(node.mapped());
    }
    if (fn) fn();
  }
}

// The counter is cleared before the queue is taken. The other way round, a Post in between would
// lose its wake and its function would wait for the next one.
void EventLoop::RunPosted() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t r = read(m_wakeFd.Get(), &count, sizeof count);
  std::vector<std::function<void()>> posted;
  {
    const std::lock_guard lock(m_mutex);
    posted.swap(m_posted);
  }
  for (auto& fn : posted) fn();
}

bool EventLoop::Run(std::string& error) {
  m_quit = false;
  while (!m_quit) {
    std::vector<pollfd> fds = {{m_timerFd.Get(), POLLIN, 0}, {m_wakeFd.Get(), POLLIN, 0}};
    const Clock::time_point now = Clock::now();
    // poll passes over a negative descriptor: a paused one keeps its place.
    for (const auto& w : m_watches) fds.push_back({now < w.pausedUntil ? -1 : w.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      error = std::string("poll: ") + std::strerror(errno);
      return false;
    }
    if (fds[0].revents) RunDueTimers();
    if (fds[1].revents) RunPosted();
    // Entry i belongs to watch i - 2, after the two descriptors of the loop. The bound is fds, so
    // a watch added by a callback waits for the next round.
    for (size_t i = 2; i < fds.size() && !m_quit; ++i)
      if (fds[i].revents) m_watches[i - 2].fn();
  }
  return true;
}
}  // namespace corvaned
