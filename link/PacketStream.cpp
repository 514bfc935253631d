#include "link/PacketStream.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

#include "link/Packet.h"

namespace {
// Reads until have == want; returns false when the stream ended or failed.
bool Fill(int fd, uint8_t* buf, size_t& have, size_t want, bool& error) {
  while (have < want) {
    const ssize_t r = recv(fd, buf + have, want - have, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      error = r < 0;
      return false;
    }
    have += static_cast<size_t>(r);
  }
  return true;
}
}  // namespace

ssize_t ReadPacket(int fd, uint8_t* buf, size_t capacity) {
  size_t have = 0;
  bool error = false;
  // The length byte is the fifth; the shortest packet is 11 bytes.
  if (!Fill(fd, buf, have, std::min(capacity, packet::kMinimum), error))
    return error && have == 0 ? -1 : static_cast<ssize_t>(have);
  const size_t want = std::min(capacity, std::max<size_t>(buf[4], packet::kMinimum));
  if (!Fill(fd, buf, have, want, error))
    return error && have == 0 ? -1 : static_cast<ssize_t>(have);
  return static_cast<ssize_t>(have);
}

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
