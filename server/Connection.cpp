#include "server/Connection.h"

#include <sys/socket.h>

#include <new>

#include "link/PacketStream.h"
#include "server/Log.h"
#include "server/Session.h"

namespace corvaned {
namespace {
using Clock = std::chrono::steady_clock;

Clock::time_point After(Clock::time_point from, double seconds) {
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// When the next packet must begin, and what it means if it does not.
struct FirstByteDeadline {
  Clock::time_point at;
  const char* missed;
};

FirstByteDeadline DeadlineFor(Session::Wait wait, const ConnectionInfo& info,
                              const DaemonOptions& options) {
  const Clock::time_point now = Clock::now();
  switch (wait) {
    case Session::Wait::kAck: return {After(now, options.packetTimeout), nullptr};
    case Session::Wait::kRequest: return {After(now, options.idleTimeout), nullptr};
    case Session::Wait::kLogin: break;
  }
  const Clock::time_point idle = After(now, options.idleTimeout);
  const Clock::time_point login = After(info.acceptedAt, options.loginTimeout);
  if (idle <= login) return {idle, nullptr};
  return {login, "login not completed in time"};
}

void Serve(ClientSocket& socket, const ConnectionInfo& info, DaemonContext& context,
           Watchdog& watchdog, const std::function<void()>& loggedIn, Session& session) {
  SessionOutput out;
  session.Start(out);
  for (;;) {
    if (!out.bytes.empty() &&
        !SendAll(socket.Fd(), reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size()))
      return session.Ended(socket.Expired() ? "client idle too long" : "send failed");
    if (out.loggedIn) loggedIn();
    if (out.close) return;
    out = SessionOutput{};
    const FirstByteDeadline deadline = DeadlineFor(session.Waiting(), info, context.options);
    Incoming request;
    const ReadOutcome r =
        ReadRequest(socket.Fd(), watchdog, deadline.at, context.options.packetTimeout, request);
    if (r != ReadOutcome::kPacket)
      return session.Ended(r == ReadOutcome::kIdle && deadline.missed ? deadline.missed
                                                                       : Describe(r));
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
    Serve(*socket, info, context, watchdog, loggedIn, session);
  } catch (const std::bad_alloc&) {
    LogLine(AddressText(info.peer) + ": connection closed: out of memory");
  }
  socket->Shut();
}
}  // namespace corvaned
