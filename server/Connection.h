// The socket side of one client: reads requests with their deadlines, hands
// them to the Session and writes what it answers. Runs on its own thread;
// deadlines are timers on the event loop that shut the socket when due.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "server/DaemonContext.h"
#include "server/EventLoop.h"
#include "server/RequestReader.h"
#include "base/UniqueFd.h"

namespace corvaned {
// The client's socket, shared by its thread, its deadline timers and the
// listener (which shuts it at stop), so none of them can see it closed.
class ClientSocket {
 public:
  explicit ClientSocket(UniqueFd fd) : m_fd(std::move(fd)) {}
  int Fd() const { return m_fd.Get(); }
  // Ends every blocked read and write on it; the descriptor stays open.
  void Shut();
  // Shut because the daemon stops.
  void Stop();
  bool Stopping() const { return m_stopping; }
  // Shut because a deadline passed.
  void Expire();
  bool Expired() const { return m_expired; }

 private:
  UniqueFd m_fd;
  std::atomic<bool> m_expired{false};
  std::atomic<bool> m_stopping{false};
};

// A watchdog on the loop's timers for one socket. Arming and disarming only
// store the deadline; the loop's timer is moved only when the deadline comes
// earlier than the timer, and a timer that fires early sets itself again for
// the deadline. So an exchange of many packets costs the shared timer queue
// nothing.
class TimerWatchdog : public Watchdog {
 public:
  TimerWatchdog(EventLoop& loop, std::shared_ptr<ClientSocket> socket);
  ~TimerWatchdog() override;
  void Arm(Clock::time_point at) override;
  bool Disarm() override;

 private:
  struct State;
  static void Fire(const std::shared_ptr<State>& state);
  static void ScheduleLocked(const std::shared_ptr<State>& state, Clock::time_point at);
  std::shared_ptr<State> m_state;
};

struct ConnectionInfo {
  uint32_t peer = 0;  // the address, or the uid on the local socket
  std::chrono::steady_clock::time_point acceptedAt;
  bool local = false;
};

// Serves the connection until it ends; the caller shuts the socket then.
// loggedIn is called (on this thread) once the client has logged in.
void ServeConnection(const std::shared_ptr<ClientSocket>& socket, const ConnectionInfo& info,
                     DaemonContext& context, EventLoop& loop,
                     const std::function<void()>& loggedIn);
}  // namespace corvaned
