/*
 * Cuts single packets out of a byte stream, sends whole buffers and bounds the waits in between.
 * Both readers call Fill twice: first for the shortest packet, which includes the length byte,
 * then for the rest which that byte announces. Fill advances the caller's counter, so the second
 * call carries on where the first stopped. In the bounded reader AwaitSocket runs before each
 * recv; it polls, writes pending bytes and asks the observer whether to go on.
 */
#include "link/PacketStream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "link/Packet.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a long wait looks at its observer.
constexpr milliseconds kSlice{100};

// Reads until have == want; returns false when the stream ended or failed.
// With waits, each wait for a byte is bounded (status says how it ended).
bool Fill(int fd, uint8_t* buf, size_t& have, size_t want, const LinkWaits* waits,
          ReadStatus& status, PendingWrites* pending = nullptr) {
  while (have < want) {
    if (waits) {
      // The limit starts anew before each recv, so it bounds the silence between arrivals and not
      // the time for the whole packet.
      status = AwaitSocket(fd, false, *waits, pending);
      if (status != ReadStatus::kPacket) return false;
    }
    const ssize_t r = recv(fd, buf + have, want - have, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      status = r < 0 ? ReadStatus::kError : ReadStatus::kClosed;
      return false;
    }
    have += static_cast<size_t>(r);
  }
  return true;
}
}  // namespace

ReadStatus AwaitSocket(int fd, bool forWriting, const LinkWaits& waits, PendingWrites* pending) {
  // Time counts from this one start, so interrupted polls and pending writes do not extend the
  // limit. With an observer, 250 ms become slices of about 100, 100 and 50.
  const Clock::time_point start = Clock::now();
  if (forWriting) pending = nullptr;
  bool observed = false;
  ReadStatus status = ReadStatus::kTimedOut;
  for (;;) {
    const milliseconds waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    if (waited >= waits.limit) break;
    milliseconds slice = waits.limit - waited;
    if (waits.observer) slice = std::min(slice, kSlice);
    // POLLOUT is requested only while bytes are queued; otherwise a socket with free buffer space
    // would wake poll again and again.
    const bool writing = pending && pending->Pending();
    pollfd p{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN | (writing ? POLLOUT : 0)), 0};
    const int r = poll(&p, 1, static_cast<int>(slice.count()));
    if (r > 0 && writing && (p.revents & POLLOUT)) {
      pending->WriteSome(fd);
      // Only room for writing was reported, so the wait goes on. A hang-up or error counts as
      // ready, because recv is what reports it.
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    if (r > 0) {
      status = ReadStatus::kPacket;  // ready: the caller's read tells what came
      break;
    }
    // An interrupted poll is no failure: the next round works out the time left.
    if (r < 0 && errno != EINTR) {
      status = ReadStatus::kError;
      break;
    }
    if (r == 0 && waits.observer) {
      observed = true;
      if (!waits.observer->StillWaiting(
              std::chrono::duration_cast<milliseconds>(Clock::now() - start))) {
        status = ReadStatus::kCancelled;
        break;
      }
    }
  }
  // WaitEnded pairs with StillWaiting: a wait that ended before the first slice ran out tells the
  // observer nothing.
  if (observed) waits.observer->WaitEnded();
  return status;
}

ssize_t ReadPacket(int fd, uint8_t* buf, size_t capacity) {
  size_t have = 0;
  ReadStatus status = ReadStatus::kPacket;
  // The length byte is the fifth; the shortest packet is 11 bytes.
  if (!Fill(fd, buf, have, std::min(capacity, packet::kMinimum), nullptr, status))
    return status == ReadStatus::kError && have == 0 ? -1 : static_cast<ssize_t>(have);
  // A length byte of 83 leaves 72 bytes to read; one below 11 is raised to 11, which has already
  // arrived.
  const size_t want = std::min(capacity, std::max<size_t>(buf[4], packet::kMinimum));
  if (!Fill(fd, buf, have, want, nullptr, status))
    return status == ReadStatus::kError && have == 0 ? -1 : static_cast<ssize_t>(have);
  return static_cast<ssize_t>(have);
}

ReadOutcome ReadPacketWithin(int fd, uint8_t* buf, size_t capacity, const LinkWaits& waits,
                             PendingWrites* pending) {
  ReadOutcome out;
  out.status = ReadStatus::kPacket;
  // Only a close is refined by the byte count: 5 bytes give kShort, 40 of 83 give kCutShort. A
  // timeout, cancellation or error keeps its status.
  const auto ended = [&out] {
    // The peer closing part-way leaves no packet to answer to.
    if (out.status == ReadStatus::kClosed && out.bytes > 0)
      out.status = out.bytes < packet::kMinimum ? ReadStatus::kShort : ReadStatus::kCutShort;
    return out;
  };
  if (!Fill(fd, buf, out.bytes, std::min(capacity, packet::kMinimum), &waits, out.status, pending))
    return ended();
  if (buf[4] < packet::kMinimum) {
    out.status = ReadStatus::kBadLength;
    return out;
  }
  if (!Fill(fd, buf, out.bytes, std::min<size_t>(capacity, buf[4]), &waits, out.status, pending))
    return ended();
  return out;
}

bool SendAll(int fd, const uint8_t* data, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    // MSG_NOSIGNAL makes a closed connection an error return instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t r = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}
