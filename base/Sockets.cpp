/*
 * Repeats send until the whole buffer has gone, resuming after short sends and interrupts; a
 * closed peer gives false, not SIGPIPE.
 */
#include "base/Sockets.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

bool SendAll(int fd, const uint8_t* data, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    const ssize_t r = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}
