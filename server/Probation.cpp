#include "server/Probation.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cstdio>

#include "server/Audit.h"
#include "server/ChangeRecorder.h"
#include "server/Connection.h"
#include "server/DaemonContext.h"
#include "server/backend/Log.h"

namespace corvaned {
namespace {
// How often the acknowledgement is looked at: a lock-out revert is due
// after the deadline, a confirmation should not wait much longer than the
// round trip.
constexpr auto kAckPoll = std::chrono::milliseconds(2);
}  // namespace

BackendResult CommitChange(DaemonContext& context, SessionId session,
                           const FirewallTransaction& t, const void* owner,
                           const ChangeAuthor& author, std::optional<ConfirmToken>* token) {
  if (context.probation) return context.probation->Commit(session, t, owner, author, token);
  // Without probation a change is kept at once.
  if (t.Ops().empty()) return BackendResult::Ok();
  const std::lock_guard lock(context.changeMutex);
  // Kept once committed: the privileged part makes it a revision.
  return context.part.CommitKept(session, t.Ops(), author);
}

bool ClientAcknowledged(int fd, uint64_t written) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
  // An older kernel without the field reports a shorter structure.
  if (len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return false;
  return info.tcpi_bytes_acked >= written;
}

void PrepareClientSocket(int fd, double confirmSeconds) {
  const int on = 1, idle = 30, interval = 10, count = 3;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  const unsigned userTimeoutMs = static_cast<unsigned>((2 * confirmSeconds + 30) * 1000);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

Probation::Probation(PrivilegedPart& part, EventLoop& loop, double seconds)
    : m_part(part),
      m_loop(loop),
      m_period(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))) {}

Probation::~Probation() {
  const std::lock_guard lock(m_mutex);
  if (m_timer) m_loop.Cancel(m_timer);
}

BackendResult Probation::Commit(SessionId session, const FirewallTransaction& t,
                                const void* owner, const ChangeAuthor& author,
                                std::optional<Token>* token) {
  std::unique_lock lock(m_mutex);
  // Bounded: the change on probation settles by its deadline at the latest.
  // The owner's own new request confirms its earlier change, unless that
  // waits for its token.
  const auto wait = m_period + std::chrono::seconds(2);
  const auto free = [&] {
    return m_stopped || !m_pending || (m_pending->owner == owner && !m_pending->token);
  };
  if (!m_settled.wait_for(lock, wait, free))
    return BackendResult::Fail(BackendStatus::kBusy, "another change is being confirmed");
  if (m_stopped) return BackendResult::Fail(BackendStatus::kBusy, "the daemon is stopping");
  if (m_pending) SettleLocked();
  if (t.Ops().empty()) return BackendResult::Ok();
  std::optional<Token> secret;
  if (token) {
    secret.emplace();
    if (getrandom(secret->data(), secret->size(), 0) != static_cast<ssize_t>(secret->size()))
      return BackendResult::Fail(BackendStatus::kSystemError, "no random bytes for a token");
  }
  BackendResult r = m_part.Commit(session, t.Ops());
  if (!r.ok()) return r;
  const Clock::time_point now = Clock::now();
  m_pending = Pending{owner, author, DescribeChange(t, AuditResult::kReverted, {}),
                      now, now + m_period, nullptr, 0, secret};
  if (token) *token = secret;
  ScheduleCheck(now + kAckPoll);
  return r;
}

void Probation::Confirm(const void* owner) {
  const std::lock_guard lock(m_mutex);
  if (m_pending && m_pending->owner == owner && !m_pending->token) SettleLocked();
}

void Probation::Sent(const void* owner, std::shared_ptr<ClientSocket> socket, uint64_t written) {
  const std::lock_guard lock(m_mutex);
  // The first write after the commit holds its reply: the bytes up to there
  // are what the client must acknowledge, later ones do not move the mark.
  if (!m_pending || m_pending->owner != owner || m_pending->socket || m_pending->token) return;
  m_pending->socket = std::move(socket);
  m_pending->written = written;
}

void Probation::Detach(const void* owner) {
  const std::lock_guard lock(m_mutex);
  if (!m_pending || m_pending->owner != owner) return;
  // A client that received and acknowledged everything and then left has
  // shown its connection worked.
  if (m_pending->socket && ClientAcknowledged(m_pending->socket->Fd(), m_pending->written))
    return SettleLocked();
  // Otherwise the change waits for its deadline (or its token) with nobody
  // else to confirm it.
  m_pending->socket.reset();
  m_pending->owner = nullptr;
}

namespace {
// Compared in time that does not depend on where they differ.
bool SameToken(const Probation::Token& a, const Probation::Token& b) {
  uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}
}  // namespace

std::optional<Probation::Verdict> Probation::SettledLocked(const Token& token) const {
  for (const auto& s : m_recent)
    if (s && SameToken(s->token, token)) return s->verdict;
  return std::nullopt;
}

void Probation::RecordLocked(Outcome outcome) {
  if (!m_pending->token) return;
  m_recent[m_nextRecent] = Settled{*m_pending->token, {outcome, Clock::now() - m_pending->committed}};
  m_nextRecent = (m_nextRecent + 1) % m_recent.size();
}

Probation::Verdict Probation::PresentToken(const Token& token, const std::string& from) {
  const std::lock_guard lock(m_mutex);
  if (m_pending && m_pending->token && SameToken(*m_pending->token, token)) {
    LogLine(m_pending->author.Who() + ": kept the last change: confirmed over a new connection from " +
            from);
    Verdict v{Outcome::kKept, Clock::now() - m_pending->committed};
    SettleLocked();
    return v;
  }
  return SettledLocked(token).value_or(Verdict{});
}

Probation::Verdict Probation::AwaitVerdict(const Token& token) {
  std::unique_lock lock(m_mutex);
  const auto waiting = [&] {
    return m_pending && m_pending->token && SameToken(*m_pending->token, token);
  };
  m_settled.wait_for(lock, m_period + std::chrono::seconds(2), [&] { return !waiting(); });
  return SettledLocked(token).value_or(Verdict{});
}

void Probation::SettleLocked() {
  // Kept for good: the privileged part makes it a revision.
  m_part.Confirm(m_pending->author);
  RecordLocked(Outcome::kKept);
  m_pending.reset();
  if (m_timer) m_loop.Cancel(m_timer);
  m_timer = 0;
  m_settled.notify_all();
}

void Probation::ScheduleCheck(Clock::time_point at) {
  m_timer = m_loop.Schedule(at, [this] { Check(); });
}

void Probation::Check() {
  const std::lock_guard lock(m_mutex);
  m_timer = 0;
  if (!m_pending) return;
  if (m_pending->socket && ClientAcknowledged(m_pending->socket->Fd(), m_pending->written))
    return SettleLocked();
  const Clock::time_point now = Clock::now();
  if (now < m_pending->deadline) return ScheduleCheck(std::min(now + kAckPoll, m_pending->deadline));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(m_period).count());
  RevertLocked(std::string("the client did not confirm it ") +
               (m_pending->token ? "over a new connection " : "") + "within " + seconds +
               " seconds");
}

void Probation::Stop() {
  const std::lock_guard lock(m_mutex);
  m_stopped = true;
  m_settled.notify_all();  // nobody waits for a change any more
  if (m_timer) m_loop.Cancel(m_timer);
  m_timer = 0;
  if (m_pending) RevertLocked("the daemon is stopping while it was still on probation");
}

void Probation::RevertLocked(const std::string& why) {
  const BackendResult r = m_part.Revert();
  const std::string who = m_pending->author.Who();
  if (r.ok()) {
    LogLine(who + ": reverted the last change: " + why);
    m_pending->change.reason = why;
    Audit(m_pending->author, m_pending->change);
  } else {
    LogLine(who + ": could not revert the last change (" + why + "): " + r.message);
  }
  RecordLocked(r.ok() ? Outcome::kReverted : Outcome::kRevertFailed);
  m_pending.reset();
  m_settled.notify_all();
}
}  // namespace corvaned
