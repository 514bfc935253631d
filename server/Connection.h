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
#include "server/UniqueFd.h"

namespace corvaned {
// The client's socket, shared by its thread, its deadline timers and the
// listener (which shuts it at stop), so none of them can see it closed.
class ClientSocket {
 public:
  explicit ClientSocket(UniqueFd fd) : m_fd(std::move(fd)) {}
  int Fd() const { return m_fd.Get(); }
  // Ends every blocked read and write on it; the descriptor stays open.
  void Shut();
  // Shut because a deadline passed.
  void Expire();
  bool Expired() const { return m_expired; }

 private:
  UniqueFd m_fd;
  std::atomic<bool> m_expired{false};
};

// A watchdog on the loop's timers for one socket.
class TimerWatchdog : public Watchdog {
 public:
  TimerWatchdog(EventLoop& loop, std::shared_ptr<ClientSocket> socket)
      : m_loop(loop), m_socket(std::move(socket)) {}
  ~TimerWatchdog() override { Disarm(); }
  void Arm(Clock::time_point at) override;
  bool Disarm() override;

 private:
  EventLoop& m_loop;
  std::shared_ptr<ClientSocket> m_socket;
  EventLoop::TimerId m_timer = 0;
};

struct ConnectionInfo {
  uint32_t peer = 0;
  std::chrono::steady_clock::time_point acceptedAt;
};

// Serves the connection until it ends; the caller shuts the socket then.
// loggedIn is called (on this thread) once the client has logged in.
void ServeConnection(std::shared_ptr<ClientSocket> socket, const ConnectionInfo& info,
                     DaemonContext& context, EventLoop& loop,
                     const std::function<void()>& loggedIn);
}  // namespace corvaned
