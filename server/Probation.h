// A committed change on probation: kept once the client shows that it can
// still reach the daemon after it, reverted otherwise.
//
// Two ways to show it. A client that asked for confirmation over a new
// connection (our own client, link/Capability.h) is given a one-time token
// with the change's reply and must present it over a connection made after
// the change, within the deadline; nothing else keeps the change. Any other
// client proves it by the next packet of the same session, or by the kernel
// reporting (TCP_INFO) that it acknowledged the reply sent after the change;
// that proves the session still works, not that a new connection would.
//
// One change is on probation at a time; other sessions' commits wait for it,
// bounded. A stop reverts what is still on probation.
#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/Audit.h"
#include "server/backend/ChangeAuthor.h"
#include "server/EventLoop.h"
#include "server/privsep/PrivilegedPart.h"

namespace corvaned {
class ClientSocket;
using ConfirmToken = std::array<uint8_t, 16>;

class Probation {
 public:
  using Clock = std::chrono::steady_clock;
  using Token = ConfirmToken;
  // What became of a change confirmed by token.
  enum class Outcome : uint8_t { kPending = 0, kKept = 1, kReverted = 2, kRevertFailed = 3 };
  struct Verdict {
    Outcome outcome = Outcome::kPending;
    Clock::duration after{};  // from the commit to the verdict
  };

  Probation(PrivilegedPart& part, EventLoop& loop, double seconds);
  ~Probation();

  Clock::duration Period() const { return m_period; }

  // Commits the session's transaction and puts it on probation for owner
  // (author names it in the log). Waits while another change is on
  // probation; kBusy when that did not settle in time. With token given, a
  // change put on probation is kept only when the token it is given then is
  // presented (PresentToken) in time.
  BackendResult Commit(SessionId session, const FirewallTransaction& t, const void* owner,
                       const ChangeAuthor& author, std::optional<Token>* token = nullptr);
  // A packet of owner's session arrived: its change is kept, unless it
  // waits for its token.
  void Confirm(const void* owner);
  // Owner's connection has written `written` bytes in all; the first call
  // after the commit counts (its reply is among them): once the client
  // acknowledged them all, the change is kept (not one that waits for its
  // token).
  void Sent(const void* owner, std::shared_ptr<ClientSocket> socket, uint64_t written);
  // Owner's connection ended: only the deadline (or its token) can settle
  // its change now.
  void Detach(const void* owner);
  // The daemon stops: a change still on probation is reverted now, sessions
  // waiting for a verdict or to commit are answered at once, and no change
  // is committed any more.
  void Stop();

  // A token presented over a new connection: keeps the change it belongs
  // to when that is still on probation. Otherwise what became of it, when it
  // is one of the last changes settled; kPending for a token nobody knows.
  Verdict PresentToken(const Token& token, const std::string& from);
  // Waits (bounded by the change's deadline) until the change of this token
  // is settled, and says how; kPending for a token nobody knows.
  Verdict AwaitVerdict(const Token& token);

 private:
  struct Pending {
    const void* owner = nullptr;
    ChangeAuthor author;
    AuditEntry change;  // what a revert takes back
    Clock::time_point committed;
    Clock::time_point deadline;
    std::shared_ptr<ClientSocket> socket;
    uint64_t written = 0;
    std::optional<Token> token;  // set: only this token keeps the change
  };
  void Check();  // on the loop: acknowledged, or due
  void ScheduleCheck(Clock::time_point at);
  void SettleLocked();
  // Reverts the change on probation and logs why, in one line.
  void RevertLocked(const std::string& why);
  void RecordLocked(Outcome outcome);
  std::optional<Verdict> SettledLocked(const Token& token) const;

  PrivilegedPart& m_part;
  EventLoop& m_loop;
  const Clock::duration m_period;
  std::mutex m_mutex;
  std::condition_variable m_settled;
  std::optional<Pending> m_pending;
  EventLoop::TimerId m_timer = 0;
  bool m_stopped = false;
  // The verdicts of the last changes confirmed by token, oldest first.
  struct Settled {
    Token token;
    Verdict verdict;
  };
  std::array<std::optional<Settled>, 8> m_recent;
  size_t m_nextRecent = 0;
};

// Whether the client has acknowledged at least `written` bytes on fd.
bool ClientAcknowledged(int fd, uint64_t written);

// Keepalive, and a user timeout long enough that a reply retransmitted
// after a revert still gets through.
void PrepareClientSocket(int fd, double confirmSeconds);
}  // namespace corvaned
