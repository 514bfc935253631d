#include "server/Connection.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <new>
#include <optional>

#include "base/Transport.h"
#include "proto/Capability.h"
#include "proto/TlsTransport.h"
#include "server/Probation.h"
#include "server/Session.h"
#include "server/backend/Log.h"

namespace corvaned {
namespace {
using Clock = std::chrono::steady_clock;

Clock::time_point After(Clock::time_point from, double seconds) {
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// At most this much of answers is held back for one write.
constexpr size_t kHeldAnswers = 32 * 1024;

// Whether bytes of a next request are already in the socket.
bool RequestWaiting(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

ReadDeadlines DeadlinesFor(Session::Wait wait, const ConnectionInfo& info,
                          const DaemonOptions& options, bool probation) {
  const Clock::time_point now = Clock::now();
  ReadDeadlines d;
  d.packetSeconds = options.packetTimeout;
  double seconds = options.idleTimeout;
  if (wait == Session::Wait::kAck) seconds = options.packetTimeout;
  // A change that locked the client out is reverted after the probation
  // time; its acknowledgement may get through only then.
  if (wait == Session::Wait::kChangeAck)
    seconds = options.packetTimeout + (probation ? options.confirmSeconds : 0);
  d.firstByte = After(now, seconds);
  if (wait == Session::Wait::kLogin) d.notAfter = After(info.acceptedAt, options.loginTimeout);
  return d;
}

// The TLS handshake the session asked for, within the login deadline;
// false when it failed (the session has been told why).
bool StartTls(std::unique_ptr<Transport>& transport, ClientSocket& socket,
              const ConnectionInfo& info, DaemonContext& context, Watchdog& watchdog,
              Session& session) {
  const ReadDeadlines deadlines =
      DeadlinesFor(Session::Wait::kLogin, info, context.options, context.probation != nullptr);
  watchdog.Arm(std::min(deadlines.firstByte, deadlines.notAfter));
  std::string error;
  std::unique_ptr<TlsTransport> tls =
      TlsTransport::Accept(socket.Fd(), context.tls, transport->BytesOnWire(), error);
  if (!watchdog.Disarm()) error = "login not completed in time (in the TLS handshake)";
  if (!tls) {
    session.Ended(socket.Stopping() ? "the daemon is stopping" : error);
    return false;
  }
  transport = std::move(tls);
  session.Secured();
  return true;
}

void Serve(const std::shared_ptr<ClientSocket>& socketRef, const ConnectionInfo& info,
           DaemonContext& context,
           Watchdog& watchdog, const std::function<void()>& loggedIn, Session& session) {
  ClientSocket& socket = *socketRef;
  // The plain socket, until the session asks for TLS.
  std::unique_ptr<Transport> transport = std::make_unique<PlainTransport>(socket.Fd());
  SessionOutput out;
  session.Start(out);
  const auto send = [&] {
    if (!out.bytes.empty() &&
        !SendAll(*transport, reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size()))
      return false;
    out.bytes.clear();
    if (context.probation) context.probation->Sent(&session, socketRef, transport->BytesOnWire());
    return true;
  };
  bool ahead = false;  // the last request was written ahead of its answer
  // Requests are read past their end once the session has logged in: before
  // that, what follows a request may be the start of TLS, for its handshake.
  RequestBuffer buffer;
  RequestBuffer* readAhead = nullptr;
  Incoming request;  // one for all, so that its payload's room is kept
  for (;;) {
    // The answers to a run written ahead wait while the next request of it
    // is already here, and go out together in one write.
    const bool hold = ahead && !out.close && !out.loggedIn && out.bytes.size() < kHeldAnswers &&
                      (!buffer.Empty() || transport->HasBuffered() || RequestWaiting(socket.Fd()));
    if (!hold) {
      if (!send()) return session.Ended(socket.Expired() ? "client idle too long" : "send failed");
      if (out.loggedIn) {
        loggedIn();
        readAhead = &buffer;
      }
      if (out.close) return;
      if (out.startTls && !StartTls(transport, socket, info, context, watchdog, session)) return;
      out = SessionOutput{};
    }
    // A request already whole in the buffer is taken as it is: no read, so
    // no deadline to reckon.
    std::optional<RequestStatus> got = readAhead ? readAhead->TakeWhole(request) : std::nullopt;
    Clock::time_point notAfter = Clock::time_point::max();
    if (!got) {
      const ReadDeadlines deadlines =
          DeadlinesFor(session.Waiting(), info, context.options, context.probation != nullptr);
      notAfter = deadlines.notAfter;
      got = ReadRequest(*transport, watchdog, deadlines, request, readAhead);
    }
    const RequestStatus r = *got;
    if (r != RequestStatus::kPacket) send();  // what was held is still owed
    const bool late = r == RequestStatus::kIdle || r == RequestStatus::kTimedOut;
    if (late && Clock::now() >= notAfter) return session.Ended("login not completed in time");
    if (r != RequestStatus::kPacket)
      return session.Ended(socket.Stopping() ? "the daemon is stopping" : Describe(r));
    ahead = request.reserved & capability::kWrittenAhead;
    session.Receive(request, out);
  }
}
}  // namespace

void ClientSocket::Shut() { shutdown(m_fd.Get(), SHUT_RDWR); }

void ClientSocket::Stop() {
  // The flag goes first: the thread woken by the shutdown reads it to choose the reason it logs.
  m_stopping = true;
  Shut();
}

void ClientSocket::Expire() {
  m_expired = true;
  // Wakes the blocked read; the client sees the connection end only once
  // its thread has logged why.
  shutdown(m_fd.Get(), SHUT_RD);
}

struct TimerWatchdog::State {
  State(EventLoop& l, std::shared_ptr<ClientSocket> s) : loop(l), socket(std::move(s)) {}
  EventLoop& loop;
  const std::shared_ptr<ClientSocket> socket;
  // In clock ticks, the maximum meaning disarmed; atomic so that disarming needs no lock.
  std::atomic<Clock::rep> deadline{Clock::time_point::max().time_since_epoch().count()};
  std::mutex mutex;  // the loop's timer for it, set from either thread
  EventLoop::TimerId timer = 0;
  Clock::time_point timerAt = Clock::time_point::max();
};

TimerWatchdog::TimerWatchdog(EventLoop& loop, std::shared_ptr<ClientSocket> socket)
    : m_state(std::make_shared<State>(loop, std::move(socket))) {}

TimerWatchdog::~TimerWatchdog() {
  // A timer left behind would keep the socket open until it fired.
  const std::lock_guard lock(m_state->mutex);
  if (m_state->timer != 0) m_state->loop.Cancel(m_state->timer);
  m_state->timer = 0;
}

// The caller holds the state's mutex. Cancelling the old timer first keeps at most one per
// connection in the loop's queue.
void TimerWatchdog::ScheduleLocked(const std::shared_ptr<State>& state, Clock::time_point at) {
  if (state->timer != 0) state->loop.Cancel(state->timer);
  state->timerAt = at;
  state->timer = state->loop.Schedule(at, [state] { Fire(state); });
}

void TimerWatchdog::Fire(const std::shared_ptr<State>& state) {
  const std::lock_guard lock(state->mutex);
  // The loop has already dropped this timer, so its id must not be kept for cancelling.
  state->timer = 0;
  state->timerAt = Clock::time_point::max();
  const Clock::time_point deadline{Clock::duration(state->deadline.load())};
  if (deadline == Clock::time_point::max()) return;
  if (Clock::now() >= deadline) return state->socket->Expire();
  // The deadline moved later after the timer was set. Armed for 10 s and then for 310 s, the timer
  // still fires at 10 s and is set again for 310 s.
  ScheduleLocked(state, deadline);
}

void TimerWatchdog::Arm(Clock::time_point at) {
  // Stored before taking the lock: a Fire running now either sees the new deadline, or leaves
  // timerAt at the maximum so that the test below schedules a timer.
  m_state->deadline.store(at.time_since_epoch().count());
  const std::lock_guard lock(m_state->mutex);
  if (at < m_state->timerAt) ScheduleLocked(m_state, at);
}

bool TimerWatchdog::Disarm() {
  // The timer stays queued; if it fires while disarmed, Fire finds the maximum and does nothing.
  m_state->deadline.store(Clock::time_point::max().time_since_epoch().count());
  return !m_state->socket->Expired();
}

void ServeConnection(const std::shared_ptr<ClientSocket>& socket, const ConnectionInfo& info,
                     DaemonContext& context, EventLoop& loop,
                     const std::function<void()>& loggedIn) {
  try {
    TimerWatchdog watchdog(loop, socket);
    Session session(context, info.peer, info.local);
    Serve(socket, info, context, watchdog, loggedIn, session);
  } catch (const std::bad_alloc&) {
    LogLine(DottedText(info.peer) + ": connection closed: out of memory");
  }
}
}  // namespace corvaned
