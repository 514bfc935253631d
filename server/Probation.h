// A committed change on probation: kept once the client shows that its
// connection still works after it, reverted otherwise. The client proves it
// by the next packet of the same session, or by the kernel reporting
// (TCP_INFO) that it acknowledged the reply sent after the change. One change
// is on probation at a time; other sessions' commits wait for it, bounded.
//
// This proves that the session that made the change still works, not that a
// new connection would: a change that only blocks new connections stays.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/EventLoop.h"
#include "server/FirewallBackend.h"

namespace corvaned {
class ClientSocket;

class Probation {
 public:
  using Clock = std::chrono::steady_clock;
  Probation(FirewallBackend& backend, EventLoop& loop, double seconds);
  ~Probation();

  // Commits the transaction and puts it on probation for owner (who names it
  // in the log). Waits while another owner's change is on probation; kBusy
  // when that did not settle in time.
  BackendResult Commit(const FirewallTransaction& t, const void* owner, const std::string& who);
  // A packet of owner's session arrived: its change is kept.
  void Confirm(const void* owner);
  // Owner's connection has written `written` bytes in all; the first call
  // after the commit counts (its reply is among them): once the client
  // acknowledged them all, the change is kept.
  void Sent(const void* owner, std::shared_ptr<ClientSocket> socket, uint64_t written);
  // Owner's connection ended: only the deadline can settle its change now.
  void Detach(const void* owner);

 private:
  struct Pending {
    const void* owner = nullptr;
    std::string who;
    Clock::time_point deadline;
    std::shared_ptr<ClientSocket> socket;
    uint64_t written = 0;
  };
  void Check();  // on the loop: acknowledged, or due
  void ScheduleCheck(Clock::time_point at);
  void SettleLocked();

  FirewallBackend& m_backend;
  EventLoop& m_loop;
  const Clock::duration m_period;
  std::mutex m_mutex;
  std::condition_variable m_settled;
  std::optional<Pending> m_pending;
  EventLoop::TimerId m_timer = 0;
};

// Whether the client has acknowledged at least `written` bytes on fd.
bool ClientAcknowledged(int fd, uint64_t written);

// Keepalive, and a user timeout long enough that a reply retransmitted
// after a revert still gets through.
void PrepareClientSocket(int fd, double confirmSeconds);
}  // namespace corvaned
