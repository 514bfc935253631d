#include "base/Transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

ssize_t PlainTransport::Receive(uint8_t* buf, size_t n) { return recv(m_fd, buf, n, 0); }

ssize_t PlainTransport::Send(const uint8_t* buf, size_t n, bool dontWait) {
  const ssize_t r = send(m_fd, buf, n, MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
  if (r > 0) m_sent += static_cast<uint64_t>(r);
  return r;
}

bool SendAll(Transport& t, const uint8_t* data, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    const ssize_t r = t.Send(data + sent, n - sent, false);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A blocking socket says so when its send deadline passed.
      if (!(fcntl(t.Fd(), F_GETFL) & O_NONBLOCK)) return false;
      // One without blocking (the client's under TLS): wait until it takes more.
      pollfd p{t.Fd(), POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}
