/*
 * Sends queued bytes until the socket would block, leaving the rest for a later call, while other
 * send errors mark the queue failed.
 */
#include "link/PendingWrites.h"

#include <sys/socket.h>

#include <cerrno>

void PendingWrites::WriteSome(int fd) {
  while (Pending()) {
    const ssize_t r =
        send(fd, bytes.data() + written, bytes.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r > 0) {
      written += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      failed = r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      return;
    }
  }
}
