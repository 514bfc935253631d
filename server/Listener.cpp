#include "server/Listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "proto/Packet.h"
#include "server/LocalPeer.h"
#include "server/backend/Log.h"
#include "server/Probation.h"
#include "server/Session.h"

namespace corvaned {
namespace {
using Clock = std::chrono::steady_clock;

// Accepted in one turn of the loop at most, so timers and the stop request
// are not kept waiting by a flood.
constexpr int kAcceptsPerTurn = 64;

AdmissionLimits LimitsFrom(const DaemonOptions& o) {
  AdmissionLimits l;
  l.maxConnections = o.maxConnections;
  // At least one slot stays open to strangers, or nobody could log in a first time.
  l.reserved = std::min(o.reservedConnections ? *o.reservedConnections : o.maxConnections / 4,
                        o.maxConnections - 1);
  l.preLoginPerAddress = o.preLoginPerAddress;
  return l;
}

// A descriptor to hold in reserve; made without opening a file, which the
// network half can no longer do.
int SpareDescriptor() { return eventfd(0, EFD_CLOEXEC); }

void SetSendDeadline(int fd, double seconds) {
  // A client that stops reading cannot block its thread for long.
  const auto micros = static_cast<long long>(seconds * 1e6);
  timeval tv{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
}  // namespace

Listener::Listener(DaemonContext& context, EventLoop& loop, bool local)
    : m_ctx(context), m_loop(loop), m_local(local), m_admission(LimitsFrom(context.options)) {}

Listener::~Listener() { StopAll(); }

std::string Listener::PeerText(uint32_t peer) const {
  return m_local ? LocalUserText(peer) : DottedText(peer);
}

UniqueFd BindLocalSocket(const DaemonOptions& options, std::string& error) {
  const std::string& path = options.localSocket;
  std::optional<gid_t> group;
  if (!options.localGroup.empty() && !(group = GroupByName(options.localGroup))) {
    error = "local-group: no group " + options.localGroup;
    return UniqueFd();
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  // A socket left by a daemon that was killed; nothing else is removed.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
  const mode_t old = umask(0177);  // no one gets in before the mode below is set
  const bool bound =
      fd.Valid() && bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(old);
  if (!bound || (group && chown(path.c_str(), static_cast<uid_t>(-1), *group) != 0) ||
      chmod(path.c_str(), group ? 0660 : 0600) != 0 || listen(fd.Get(), 128) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    return UniqueFd();
  }
  return fd;
}

bool Listener::OpenLocal(UniqueFd bound, std::string& error) {
  if (!m_ctx.options.localGroup.empty()) {
    m_allowedGroup = GroupByName(m_ctx.options.localGroup);
    if (!m_allowedGroup) {
      error = "local-group: no group " + m_ctx.options.localGroup;
      return false;
    }
  }
  m_listenFd = std::move(bound);
  m_spareFd.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
  LogLine("listening on " + m_ctx.options.localSocket + " for local users" +
          (m_allowedGroup ? " of group " + m_ctx.options.localGroup : std::string()));
  return true;
}

bool Listener::Open(std::string& error) {
  m_listenFd.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!m_listenFd.Valid()) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  setsockopt(m_listenFd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // A LAN address that the network has not brought up yet at boot is bound
  // all the same; clients reach it once the interface has it.
  setsockopt(m_listenFd.Get(), IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_ctx.options.port);
  inet_pton(AF_INET, m_ctx.options.listenAddress.c_str(), &addr.sin_addr);
  if (bind(m_listenFd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m_listenFd.Get(), 128) != 0) {
    error = "cannot listen on " + m_ctx.options.listenAddress + ":" +
            std::to_string(m_ctx.options.port) + ": " + std::strerror(errno);
    return false;
  }
  m_spareFd.Reset(SpareDescriptor());
  LogLine("listening on " + m_ctx.options.listenAddress + ":" +
          std::to_string(m_ctx.options.port));
  return true;
}

void Listener::Start() { m_loop.Watch(m_listenFd.Get(), [this] { AcceptReady(); }); }

bool Listener::Serve(int stopFd, std::string& error) {
  Start();
  m_loop.Watch(stopFd, [this, stopFd] {
    signalfd_siginfo info;
    [[maybe_unused]] const ssize_t r = read(stopFd, &info, sizeof info);
    // Before the sessions end: one waiting for its change's verdict is
    // told at once instead of holding the stop up.
    if (m_ctx.probation) m_ctx.probation->Stop();
    m_loop.Quit();
  });
  const bool ran = m_loop.Run(error);
  StopAll();
  return ran;
}

void Listener::AcceptReady() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    UniqueFd fd(accept4(m_listenFd.Get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
    if (!fd.Valid()) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (DropOneWaiting()) continue;
        return;
      }
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED)
        LogLine(std::string("accept: ") + std::strerror(errno));
      return;
    }
    uint32_t address = 0;
    if (m_local) {
      const std::optional<LocalPeer> who = PeerOf(fd.Get());
      if (!who) continue;
      address = who->uid;
      if (!MayConnect(*who, geteuid(), m_allowedGroup)) {
        NotAllowed(fd.Get());
        Refuse(address, "not root, the daemon's user or of the local group");
        continue;
      }
    } else {
      PrepareClientSocket(fd.Get(), m_ctx.options.confirmSeconds);
      address = ntohl(peer.sin_addr.s_addr);
    }
    try {
      Accept(std::move(fd), address);
    } catch (const std::bad_alloc&) {
      LogLine(PeerText(address) + ": connection refused, out of memory");
    }
  }
}

bool Listener::DropOneWaiting() {
  const std::string why = std::strerror(errno);
  bool dropped = false;
  if (m_spareFd.Valid()) {
    m_spareFd.Reset();
    // Closed before the spare is taken again, which needs its number.
    dropped = UniqueFd(accept4(m_listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC)).Valid();
  }
  m_spareFd.Reset(SpareDescriptor());
  const Clock::time_point now = Clock::now();
  if (!m_spareFd.Valid()) {
    // Another thread took the number: the queue waits a moment rather than
    // the loop spinning on a listener it cannot accept from.
    m_loop.PauseWatch(m_listenFd.Get(), now + std::chrono::milliseconds(100));
    return false;
  }
  // A full table fails accept even with no one waiting: the queue is empty then.
  if (!dropped) return false;
  if (const auto report = m_reports.ShouldReport(0, now))
    LogLine("connection refused, no descriptor for it: " + why + " (reported once a minute" +
            report.Repeats() + ")");
  return true;
}

void Listener::NotAllowed(int fd) {
  uint8_t buf[packet::kSendBuffer];
  const size_t n = EncodePacket(code::kNotAllowed, 0, 0, 0, nullptr, 0, buf);
  // A fresh socket takes 11 bytes at once; one that does not is not worth waiting for.
  [[maybe_unused]] const ssize_t w = send(fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void Listener::Refuse(uint32_t address, const std::string& why) {
  if (const auto report = m_reports.ShouldReport(address, Clock::now()))
    LogLine(PeerText(address) + ": connection refused, " + why +
            " (reported once a minute per address" + report.Repeats() + ")");
}

void Listener::Accept(UniqueFd fd, uint32_t address) {
  if (!m_local && !m_ctx.options.allow.Allows(address)) {
    NotAllowed(fd.Get());
    Refuse(address, "address not allowed");
    return;
  }
  const Clock::time_point now = Clock::now();
  Admission::Ticket ticket = 0;
  const Admission::Verdict verdict = m_admission.Admit(address, now, ticket);
  if (verdict != Admission::Verdict::kAdmitted) return Refuse(address, Describe(verdict));
  if (m_ctx.options.maxThreads != 0 && m_threads >= m_ctx.options.maxThreads) {
    m_admission.Release(ticket);
    return Refuse(address, "no thread for it (" + std::to_string(m_ctx.options.maxThreads) +
                               " in use)");
  }
  const int one = 1;
  if (!m_local) setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SetSendDeadline(fd.Get(), m_ctx.options.packetTimeout);
  try {
    Launch(std::move(fd), ConnectionInfo{address, now, m_local}, ticket);
  } catch (const std::exception& e) {
    // No thread or no memory for it: this one connection is refused, every
    // time, since it is the machine running short and not a client.
    m_workers.erase(ticket);
    m_admission.Release(ticket);
    LogLine(PeerText(address) + ": connection refused, cannot start a thread for it: " +
            e.what());
  }
}

void Listener::Launch(UniqueFd fd, const ConnectionInfo& info, Admission::Ticket ticket) {
  auto socket = std::make_shared<ClientSocket>(std::move(fd));
  Worker& worker = m_workers[ticket];
  worker.socket = socket;
  ++m_threads;
  try {
    worker.thread = std::thread([this, socket, info, ticket] {
      ServeConnection(socket, info, m_ctx, m_loop, [this, ticket] {
        m_loop.Post([this, ticket] { m_admission.LoggedIn(ticket, Clock::now()); });
      });
      // Counted free before the client can see the end, so it may reconnect at once.
      --m_threads;
      socket->Shut();
      try {
        m_loop.Post([this, ticket] { Finished(ticket); });
      } catch (const std::bad_alloc&) {
        // Out of memory even for that: the slot is given back at stop instead.
      }
    });
  } catch (...) {
    --m_threads;
    throw;
  }
}

void Listener::Finished(Admission::Ticket ticket) {
  const auto it = m_workers.find(ticket);
  if (it == m_workers.end()) return;
  if (it->second.thread.joinable()) it->second.thread.join();
  m_workers.erase(it);
  m_admission.Release(ticket);
}

void Listener::StopAll() {
  // Wakes every thread blocked on its client.
  for (auto& [ticket, worker] : m_workers) worker.socket->Stop();
  for (auto& [ticket, worker] : m_workers)
    if (worker.thread.joinable()) worker.thread.join();
  m_workers.clear();
}
}  // namespace corvaned
