#include "server/Connection.h"

#include <sys/socket.h>

#include <new>

#include "link/PacketStream.h"
#include "server/Log.h"
#include "server/Probation.h"
#include "server/Session.h"

namespace corvaned {
namespace {
using Clock = std::chrono::steady_clock;

Clock::time_point After(Clock::time_point from, double seconds) {
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

ReadDeadlines DeadlinesFor(Session::Wait wait, const ConnectionInfo& info,
                          const DaemonOptions& options) {
  const Clock::time_point now = Clock::now();
  ReadDeadlines d;
  d.packetSeconds = options.packetTimeout;
  d.firstByte = After(now, wait == Session::Wait::kAck ? options.packetTimeout : options.idleTimeout);
  if (wait == Session::Wait::kLogin) d.notAfter = After(info.acceptedAt, options.loginTimeout);
  return d;
}

void Serve(const std::shared_ptr<ClientSocket>& socketRef, const ConnectionInfo& info,
           DaemonContext& context,
           Watchdog& watchdog, const std::function<void()>& loggedIn, Session& session) {
  ClientSocket& socket = *socketRef;
  SessionOutput out;
  session.Start(out);
  uint64_t written = 0;
  for (;;) {
    if (!out.bytes.empty() &&
        !SendAll(socket.Fd(), reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size()))
      return session.Ended(socket.Expired() ? "client idle too long" : "send failed");
    written += out.bytes.size();
    if (context.probation) context.probation->Sent(&session, socketRef, written);
    if (out.loggedIn) loggedIn();
    if (out.close) return;
    out = SessionOutput{};
    const ReadDeadlines deadlines = DeadlinesFor(session.Waiting(), info, context.options);
    Incoming request;
    const ReadOutcome r = ReadRequest(socket.Fd(), watchdog, deadlines, request);
    const bool late = r == ReadOutcome::kIdle || r == ReadOutcome::kTimedOut;
    if (late && Clock::now() >= deadlines.notAfter) return session.Ended("login not completed in time");
    if (r != ReadOutcome::kPacket) return session.Ended(Describe(r));
    session.Receive(request, out);
  }
}
}  // namespace

void ClientSocket::Shut() { shutdown(m_fd.Get(), SHUT_RDWR); }

void ClientSocket::Expire() {
  m_expired = true;
  // Wakes the blocked read; the client sees the connection end only once
  // its thread has logged why.
  shutdown(m_fd.Get(), SHUT_RD);
}

void TimerWatchdog::Arm(Clock::time_point at) {
  Disarm();
  m_timer = m_loop.Schedule(at, [socket = m_socket] { socket->Expire(); });
}

bool TimerWatchdog::Disarm() {
  if (m_timer != 0) m_loop.Cancel(m_timer);
  m_timer = 0;
  return !m_socket->Expired();
}

void ServeConnection(std::shared_ptr<ClientSocket> socket, const ConnectionInfo& info,
                     DaemonContext& context, EventLoop& loop,
                     const std::function<void()>& loggedIn) {
  try {
    TimerWatchdog watchdog(loop, socket);
    Session session(context, info.peer);
    Serve(socket, info, context, watchdog, loggedIn, session);
  } catch (const std::bad_alloc&) {
    LogLine(AddressText(info.peer) + ": connection closed: out of memory");
  }
}
}  // namespace corvaned
