#include "PlainExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <cstdint>

#include "support/LoopbackListener.h"

namespace {
bool ReadExactly(int fd, uint8_t* buf, size_t n) {
  size_t have = 0;
  // recv may hand over fewer bytes than asked, so the rest is read in further turns. With n at 0
  // the socket is not touched, which is how a step without a reply passes.
  while (have < n) {
    const ssize_t r = recv(fd, buf + have, n - have, 0);
    if (r <= 0) return false;
    have += static_cast<size_t>(r);
  }
  return true;
}

bool WriteExactly(int fd, const uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    // MSG_NOSIGNAL turns a send to a closed connection into an error return; otherwise SIGPIPE
    // would end the process.
    const ssize_t w = send(fd, buf + done, n - done, MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// A buffer for the script's largest request or reply.
std::vector<uint8_t> BufferFor(const std::vector<RoundTrip>& script) {
  // Starting at 1 keeps the buffer from being empty; steps {11, 0} and {5, 40} give 40 bytes.
  size_t n = 1;
  for (const RoundTrip& step : script) n = std::max({n, step.request, step.reply});
  return std::vector<uint8_t>(n);
}

void NoDelay(int fd) {
  const int one = 1;
  // Without this, Nagle's algorithm may hold back a small packet until earlier data is
  // acknowledged, which would distort the timings.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
}  // namespace

PlainPeer::PlainPeer(const std::string& address, std::vector<RoundTrip> script)
    : m_script(std::move(script)) {
  const int listenFd = ListenOnPort9500(address);
  if (listenFd < 0) return;
  // In a process of its own, as corvaned runs in its own: the baseline pays
  // for the same scheduling between processes.
  // Never outlives the benchmark: the child ends when the write end of this
  // pipe, held by the benchmark's process, closes. (A parent-death signal
  // would follow the thread that made the peer, and benchmarks of many
  // threads end theirs.)
  int alive[2];
  if (pipe2(alive, O_CLOEXEC) != 0) {
    close(listenFd);
    return;
  }
  m_child = fork();
  if (m_child == 0) {
    close(alive[1]);
    std::thread([fd = alive[0]] {
      char c;
      while (read(fd, &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }).detach();
    Serve(listenFd);
    _exit(0);
  }
  close(alive[0]);
  m_alive = alive[1];
  close(listenFd);
}

PlainPeer::~PlainPeer() {
  if (m_alive >= 0) close(m_alive);
  if (m_child <= 0) return;
  kill(m_child, SIGKILL);
  waitpid(m_child, nullptr, 0);
}

void PlainPeer::Serve(int listenFd) {
  // Each connection on its own thread, as corvaned serves its clients; the
  // process ends when the benchmark is done with it.
  for (;;) {
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    NoDelay(fd);
    std::thread([this, fd] {
      std::vector<uint8_t> buf = BufferFor(m_script);
      for (bool open = true; open;) {
        for (const RoundTrip& step : m_script) {
          if (!ReadExactly(fd, buf.data(), step.request) ||
              !WriteExactly(fd, buf.data(), step.reply)) {
            open = false;
            break;
          }
        }
      }
      close(fd);
    }).detach();
  }
}

bool PlayScript(int fd, const std::vector<RoundTrip>& script,
                const std::vector<std::string>* requests) {
  std::vector<uint8_t> buf = BufferFor(script);
  for (size_t i = 0; i < script.size(); ++i) {
    // Here requests must hold an entry for each step, at least as long as that step's request
    // size.
    const uint8_t* out =
        requests ? reinterpret_cast<const uint8_t*>((*requests)[i].data()) : buf.data();
    if (!WriteExactly(fd, out, script[i].request) || !ReadExactly(fd, buf.data(), script[i].reply))
      return false;
  }
  return true;
}

int ConnectNoDelay(const std::string& address) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  NoDelay(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(9500);
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
