/*
 * Splits a daemon in two by fork and joins the halves with a socket pair. StartPrivilegedPart
 * forks; the child limits its capabilities, opens its backend, reports with a kStart reply and
 * then loops in ServePrivileged, which passes requests to AnswerRequest. The parent gets a
 * BackendProxy, whose methods build a request, send it through Exchange under one mutex and move
 * the payload out of the reply. Messages carry no number, so a reply is matched by order and type,
 * and one failed exchange ends the channel for good. Reap, Stop and the destructor share m_reaped,
 * so that the child is collected once.
 */
#include "server/privsep/PrivilegeSeparation.h"

#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/backend/Log.h"

namespace corvaned {
namespace {
using privsep::FrameRead;
using privsep::Reply;
using privsep::Request;
using privsep::RequestType;

// The most of a reply's room kept for the next: a snapshot of three full chains.
constexpr size_t kKeptFrame = 1u << 20;

// How long a stopping privileged part may take before it is killed.
constexpr int kStopMilliseconds = 5000;

BackendResult Lost() {
  return BackendResult::Fail(BackendStatus::kSystemError,
                             "the privileged part of corvaned is gone");
}

}  // namespace

// Fills the payload field that belongs to the request's type, the one EncodeReply writes. The type
// is copied because DecodeReply refuses a reply of another type than the one asked for. kStop ends
// ServePrivileged before it gets here.
Reply AnswerRequest(PrivilegedPart& part, const Request& req) {
  Reply reply;
  reply.type = req.type;
  const SessionId s = req.session;
  switch (req.type) {
    case RequestType::kReadChain: reply.result = part.ReadChain(s, req.chain, reply.chain); break;
    case RequestType::kSnapshot: reply.result = part.Snapshot(s, reply.state); break;
    case RequestType::kMasquerading: reply.result = part.Masquerading(s, reply.masq); break;
    case RequestType::kCommit: reply.result = part.Commit(s, req.ops); break;
    case RequestType::kCommitKept: reply.result = part.CommitKept(s, req.ops, req.author); break;
    case RequestType::kConfirm: reply.result = part.Confirm(req.author); break;
    case RequestType::kRevert: reply.result = part.Revert(); break;
    case RequestType::kCheckLogin: reply.result = part.CheckLogin(s, req.login); break;
    case RequestType::kEndSession: part.EndSession(s); break;
    case RequestType::kSaveState: reply.result = part.SaveState(s); break;
    case RequestType::kListRevisions: reply.result = part.ListRevisions(s, reply.revisions); break;
    case RequestType::kFetchRevision:
      reply.result = part.FetchRevision(s, req.revision, reply.revision);
      break;
    case RequestType::kOtherFilters: reply.result = part.OtherFilters(s, reply.filters); break;
    case RequestType::kStart:
    case RequestType::kStop: break;
  }
  // A refused login goes back in the reply without a line here; other refusals are logged on this
  // side too.
  if (reply.result.status == BackendStatus::kNotPermitted && req.type != RequestType::kCheckLogin)
    LogLine("privileged part: refused " + reply.result.message);
  return reply;
}

namespace {

// Exit status 1 gives "exited with status 1", a SIGKILL "was killed by signal 9" and its name.
// WEXITSTATUS and WTERMSIG mean something only after their own test has matched.
std::string DescribeEnd(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "ended";
}

// A pidfd keeps naming this one process even if its number is used again, and polls readable once
// the process has ended, which Stop waits for. -1 with errno set on failure.
int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void KillByPidFd(int pidfd) {
  syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}
}  // namespace

namespace {
// The other fields keep their defaults. Session 0 goes with kConfirm, kRevert and kStop alone;
// DecodeRequest refuses any other pairing.
Request Ask(RequestType type, SessionId session) {
  Request r;
  r.type = type;
  r.session = session;
  return r;
}
}  // namespace

BackendProxy::BackendProxy(UniqueFd socket, pid_t child, UniqueFd childFd, RuleLimits limits)
    : m_socket(std::move(socket)), m_child(child), m_childFd(std::move(childFd)), m_limits(limits) {}

// The kill has to come before the wait: m_socket is still open while this body runs, so a child
// waiting for a request would see no close and waitpid would not return.
BackendProxy::~BackendProxy() {
  if (m_reaped) return;
  KillByPidFd(m_childFd.Get());
  int status = 0;
  waitpid(m_child, &status, 0);
}

// Called with m_mutex held. The first cause is logged; later calls return at once.
void BackendProxy::BreakLocked(const std::string& why) {
  if (m_broken) return;
  m_broken = true;
  LogLine("the channel to the privileged part broke (" + why + "); stopping");
  // Nothing more is trusted from it: the event loop reaps it and stops.
  KillByPidFd(m_childFd.Get());
  shutdown(m_socket.Get(), SHUT_RDWR);
}

BackendResult BackendProxy::Call(const Request& request, Reply& reply) {
  return Exchange(request.type, privsep::EncodeRequest(request), reply);
}

// The lock covers send, receive and decode: with two exchanges mixed, a thread could take the
// other's reply, and m_received is shared. A reply that reports a failure leaves the channel
// whole; its result is just handed on.
BackendResult BackendProxy::Exchange(RequestType type, const std::vector<uint8_t>& request,
                                     Reply& reply) {
  const std::lock_guard lock(m_mutex);
  // Also the answer after Stop, which sets m_broken.
  if (m_broken) return Lost();
  if (!privsep::SendFrame(m_socket.Get(), request)) {
    BreakLocked("it takes no more requests");
    return Lost();
  }
  if (const FrameRead got = privsep::ReceiveFrame(m_socket.Get(), m_received);
      got != FrameRead::kOk) {
    // A frame cut short or refused for its size leaves the stream at an unknown place, where the
    // next read would take payload bytes for a length.
    BreakLocked(privsep::Describe(got));
    return Lost();
  }
  auto decoded = privsep::DecodeReply(type, m_received);
  // Beyond what a whole firewall takes, the room goes back.
  if (m_received.capacity() > kKeptFrame) m_received = {};
  if (!decoded) {
    BreakLocked(std::string("a malformed or wrongly typed reply to \"") +
                privsep::RequestName(type) + "\"");
    return Lost();
  }
  reply = std::move(*decoded);
  return reply.result;
}

BackendResult BackendProxy::CheckLogin(SessionId session, const LoginCheck& login) {
  Request req = Ask(RequestType::kCheckLogin, session);
  req.login = login;
  Reply reply;
  return Call(req, reply);
}

void BackendProxy::EndSession(SessionId session) {
  Reply reply;
  Call(Ask(RequestType::kEndSession, session), reply);
}

// Like the other reading calls, it moves the payload out on success alone; after a failure the
// caller's object is as it was.
BackendResult BackendProxy::ReadChain(SessionId session, ChainId chain, ChainState& out) {
  Reply reply;
  Request req = Ask(RequestType::kReadChain, session);
  req.chain = chain;
  BackendResult r = Call(req, reply);
  if (r.ok()) out = std::move(reply.chain);
  return r;
}

BackendResult BackendProxy::Snapshot(SessionId session, FirewallState& out) {
  Reply reply;
  BackendResult r = Call(Ask(RequestType::kSnapshot, session), reply);
  if (r.ok()) out = std::move(reply.state);
  return r;
}

BackendResult BackendProxy::Masquerading(SessionId session, std::vector<MasqEntry>& out) {
  Reply reply;
  BackendResult r = Call(Ask(RequestType::kMasquerading, session), reply);
  if (r.ok()) out = std::move(reply.masq);
  return r;
}

// Encodes straight from the caller's operations, without first copying them into a Request.
BackendResult BackendProxy::Commit(SessionId session, const std::vector<FirewallOp>& ops) {
  Reply reply;
  return Exchange(RequestType::kCommit, privsep::EncodeCommit(session, ops), reply);
}

BackendResult BackendProxy::CommitKept(SessionId session, const std::vector<FirewallOp>& ops,
                                       const ChangeAuthor& author) {
  Reply reply;
  return Exchange(RequestType::kCommitKept, privsep::EncodeCommit(session, ops, &author), reply);
}

BackendResult BackendProxy::Confirm(const ChangeAuthor& author) {
  Request req = Ask(RequestType::kConfirm, 0);
  req.author = author;
  Reply reply;
  return Call(req, reply);
}

BackendResult BackendProxy::Revert() {
  Reply reply;
  return Call(Ask(RequestType::kRevert, 0), reply);
}

BackendResult BackendProxy::SaveState(SessionId session) {
  Reply reply;
  return Call(Ask(RequestType::kSaveState, session), reply);
}

BackendResult BackendProxy::ListRevisions(SessionId session, std::vector<RevisionInfo>& out) {
  Reply reply;
  BackendResult r = Call(Ask(RequestType::kListRevisions, session), reply);
  if (r.ok()) out = std::move(reply.revisions);
  return r;
}

BackendResult BackendProxy::FetchRevision(SessionId session, uint32_t number, Revision& out) {
  Request req = Ask(RequestType::kFetchRevision, session);
  req.revision = number;
  Reply reply;
  BackendResult r = Call(req, reply);
  if (r.ok()) out = std::move(reply.revision);
  return r;
}

BackendResult BackendProxy::OtherFilters(SessionId session, std::vector<OtherFilter>& out) {
  Reply reply;
  BackendResult r = Call(Ask(RequestType::kOtherFilters, session), reply);
  if (r.ok()) out = std::move(reply.filters);
  return r;
}

// Blocks until the child ends, so it belongs after ChildFd has become readable. m_reaped is not
// under m_mutex: Reap and Stop must not run at the same time.
std::string BackendProxy::Reap() {
  int status = 0;
  if (m_reaped || waitpid(m_child, &status, 0) != m_child) return "ended";
  m_reaped = true;
  return DescribeEnd(status);
}

// True means exit status 0, which ServePrivileged returns for kStop. On a channel already broken
// nothing is sent, and the wait and the reaping still follow.
bool BackendProxy::Stop() {
  {
    const std::lock_guard lock(m_mutex);
    if (!m_broken) privsep::SendFrame(m_socket.Get(), privsep::EncodeRequest(Ask(RequestType::kStop, 0)));
    // kStop gets no reply, so a later exchange would wait for one in vain; from here on calls fail
    // at once.
    m_broken = true;
  }
  pollfd p{m_childFd.Get(), POLLIN, 0};
  while (poll(&p, 1, kStopMilliseconds) < 0 && errno == EINTR) {
  }
  // After a timeout revents is still 0. The kill lets the waitpid below return, and a status that
  // shows a signal makes the result false.
  if (!(p.revents & POLLIN)) KillByPidFd(m_childFd.Get());
  int status = 0;
  if (m_reaped || waitpid(m_child, &status, 0) != m_child) return false;
  m_reaped = true;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Takes one request at a time and answers in the order of arrival, which is what lets the proxy
// match replies without numbers.
int ServePrivileged(int fd, PrivilegedPart& part) {
  std::vector<uint8_t> bytes;
  for (;;) {
    const FrameRead got = privsep::ReceiveFrame(fd, bytes);
    if (got == FrameRead::kClosed) {
      LogLine("privileged part: the network half of corvaned is gone; ending");
      return 1;
    }
    if (got != FrameRead::kOk) {
      LogLine(std::string("privileged part: ") + privsep::Describe(got) + "; ending");
      return 1;
    }
    const auto req = privsep::DecodeRequest(bytes);
    if (!req) {
      LogLine("privileged part: a malformed request; ending");
      return 1;
    }
    if (req->type == RequestType::kStop) return 0;
    std::vector<uint8_t> reply = privsep::EncodeReply(AnswerRequest(part, *req));
    // SendFrame refuses such a frame, and its false would end this part, so a short refusal takes
    // the reply's place.
    if (reply.size() > privsep::kMaxFrame) {
      // Whatever the kernel answered, this part goes on: the daemon is refused.
      LogLine("privileged part: an answer of " + std::to_string(reply.size()) +
              " bytes is larger than a message may be; refused instead");
      // Keeps the request's type, which the proxy checks; the empty payload still decodes, for
      // instance as a chain of no rules.
      Reply refusal;
      refusal.type = req->type;
      refusal.result = BackendResult::Fail(BackendStatus::kSystemError,
                                           "the kernel's answer is larger than a message may be");
      reply = privsep::EncodeReply(refusal);
    }
    if (!privsep::SendFrame(fd, reply)) {
      LogLine("privileged part: the network half of corvaned takes no replies; ending");
      return 1;
    }
  }
}

// Call it while the process has a single thread: the child keeps just the calling one, and a lock
// held by another would stay locked there.
std::unique_ptr<BackendProxy> StartPrivilegedPart(const PrivilegedSetup& setup,
                                                  std::string& error) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    error = std::string("socketpair: ") + std::strerror(errno);
    return nullptr;
  }
  UniqueFd mine(fds[0]), theirs(fds[1]);
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) {
    // The privileged part. It outlives a stop signal so that the network
    // half can still revert and stop it in order; it ends when the network
    // half stops it or goes away.
    mine = UniqueFd();
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    std::string why;
    std::unique_ptr<PrivilegedPart> part;
    // The limit comes before open, so the backend is opened with the capabilities it will go on
    // with.
    if (LimitCapabilities(setup.capability, why)) part = setup.open(why);
    Reply start;
    start.type = RequestType::kStart;
    if (part) start.limits = part->Limits().Limits();
    else start.result = BackendResult::Fail(BackendStatus::kSystemError, why);
    // The reply goes out on failure as well, so the parent can report the reason. _exit skips the
    // exit handlers and the buffered output copied from the parent.
    if (!privsep::SendFrame(theirs.Get(), privsep::EncodeReply(start)) || !part) _exit(1);
    _exit(ServePrivileged(theirs.Get(), *part));
  }
  // While the parent held a copy of the child's end, the child's death would not show as a close,
  // and the read below could wait forever.
  theirs = UniqueFd();
  UniqueFd childFd(OpenPidFd(pid));
  // Killing by number is sound here: the child has not been reaped, so its pid cannot have passed
  // to another process.
  const auto fail = [&](std::string why) -> std::unique_ptr<BackendProxy> {
    error = std::move(why);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return nullptr;
  };
  if (!childFd.Valid()) return fail(std::string("pidfd_open: ") + std::strerror(errno));
  std::vector<uint8_t> bytes;
  std::optional<Reply> start;
  // Waits without a time limit while the child opens its backend; a child that dies first closes
  // its end and leaves start empty.
  if (privsep::ReceiveFrame(mine.Get(), bytes) == FrameRead::kOk)
    start = privsep::DecodeReply(RequestType::kStart, bytes);
  if (!start) return fail("the privileged part of corvaned did not start");
  if (!start->result.ok()) return fail(start->result.message);
  return std::make_unique<BackendProxy>(std::move(mine), pid, std::move(childFd), start->limits);
}

// A keep of -1 equals no number in the loop, so no capability is spared.
bool DropBoundingSet(int keep, std::string& error) {
  for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) {
    if (cap == keep) continue;
    // Two errors are passed over: EINVAL from a kernel that does not know the number, and EPERM
    // from a process without CAP_SETPCAP.
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL && errno != EPERM) {
      error = std::string("cannot drop capability ") + std::to_string(cap) + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Reads the three sets, clears bits and writes them back, so keep stays as it was found and is not
// granted if it was missing. Header pid 0 means the calling thread.
bool ClearCapabilities(int keep, std::string& error) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    error = std::string("cannot read capabilities: ") + std::strerror(errno);
    return false;
  }
  for (int cap = 0; cap < 32 * _LINUX_CAPABILITY_U32S_3; ++cap) {
    if (cap == keep) continue;
    // Each set is spread over 32-bit words: capability 12 is bit 12 of word 0, capability 38 is
    // bit 6 of word 1.
    const uint32_t bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  if (syscall(SYS_capset, &header, data) != 0) {
    error = std::string("cannot drop capabilities: ") + std::strerror(errno);
    return false;
  }
  // From here on execve grants nothing through set-user-ID bits or file capabilities. The flag is
  // inherited and cannot be cleared.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = std::string("cannot forbid new privileges: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// A false result can leave part of the capabilities dropped; the child in StartPrivilegedPart then
// reports the error and exits.
bool LimitCapabilities(int keep, std::string& error) {
  return DropBoundingSet(keep, error) && ClearCapabilities(keep, error);
}
}  // namespace corvaned
