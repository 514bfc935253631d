/*
 * Drains the queue through non-blocking sends until it is empty, the socket is full or a write
 * fails.
 */
#include "link/PendingWrites.h"

#include <cerrno>

#include "base/Transport.h"

void PendingWrites::WriteSome(Transport& t) {
  while (Pending()) {
    const ssize_t r = t.Send(bytes.data() + written, bytes.size() - written, true);
    if (r > 0) {
      written += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      // A full socket keeps the rest queued.
      failed = r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      return;
    }
  }
}
