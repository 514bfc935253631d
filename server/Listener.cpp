#include "server/Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/Log.h"
#include "server/RequestReader.h"

namespace corvaned {
Listener::~Listener() {
  StopAll();
  if (m_listenFd >= 0) close(m_listenFd);
}

bool Listener::Open(std::string& error) {
  m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_ctx.options.port);
  inet_pton(AF_INET, m_ctx.options.listenAddress.c_str(), &addr.sin_addr);
  if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m_listenFd, 64) != 0) {
    error = "cannot listen on " + m_ctx.options.listenAddress + ":" +
            std::to_string(m_ctx.options.port) + ": " + std::strerror(errno);
    return false;
  }
  LogLine("listening on " + m_ctx.options.listenAddress + ":" +
          std::to_string(m_ctx.options.port));
  return true;
}

void Listener::Serve(int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, 1000);
    if (ready < 0 && errno != EINTR) {
      LogLine(std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (fds[1].revents) break;
    ReapFinished();
    if (ready > 0 && fds[0].revents) Accept();
  }
  m_ctx.stop.Raise();
  StopAll();
}

void Listener::Accept() {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
      LogLine(std::string("accept: ") + std::strerror(errno));
    return;
  }
  const uint32_t address = ntohl(peer.sin_addr.s_addr);
  {
    const std::lock_guard lock(m_mutex);
    size_t active = 0;
    for (const auto& w : m_workers) active += w->done ? 0 : 1;
    if (active >= m_ctx.options.maxConnections) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
      LogLine(std::string(text) + ": connection refused, too many clients");
      close(fd);
      return;
    }
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A client that stops reading cannot block its thread for long.
  const auto micros = static_cast<long long>(m_ctx.options.packetTimeout * 1e6);
  timeval tv{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SetReceiveSlice(fd, m_ctx.options.packetTimeout);

  auto worker = std::make_unique<Worker>();
  Worker* w = worker.get();
  w->fd = fd;
  const std::lock_guard lock(m_mutex);
  m_workers.push_back(std::move(worker));
  w->thread = std::thread([this, w, address] {
    ServeConnection(w->fd, address, m_ctx);
    shutdown(w->fd, SHUT_RDWR);
    w->done = true;
  });
}

void Listener::ReapFinished() {
  std::list<std::unique_ptr<Worker>> finished;
  {
    const std::lock_guard lock(m_mutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if ((*it)->done) finished.splice(finished.end(), m_workers, it++);
      else ++it;
    }
  }
  for (auto& w : finished) {
    w->thread.join();
    close(w->fd);
  }
}

void Listener::StopAll() {
  std::list<std::unique_ptr<Worker>> all;
  {
    const std::lock_guard lock(m_mutex);
    all.swap(m_workers);
  }
  // Wakes every thread blocked on its client.
  for (auto& w : all) shutdown(w->fd, SHUT_RDWR);
  for (auto& w : all) {
    if (w->thread.joinable()) w->thread.join();
    close(w->fd);
  }
}
}  // namespace corvaned
