#include "link/PacketStream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "proto/Packet.h"

namespace {
using Clock = LinkWaits::Clock;
using std::chrono::milliseconds;

// How often a long wait looks at its observer.
constexpr milliseconds kSlice{100};

// One wait: when it began, when it must end, whether its observer was told.
struct Window {
  Clock::time_point start;
  Clock::time_point end;
  bool observed = false;
};

milliseconds Since(Clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - t);
}

// Tells the observer that a wait it was told of is over.
void Ended(const LinkWaits& waits, const Window& window) {
  waits.observer->WaitEnded({Since(window.start), milliseconds::zero(), waits.host, waits.owner});
}

// t, when given, is the transport on fd: bytes it holds already need no
// wait, and the pending bytes go out through it.
ReadStatus Await(int fd, bool forWriting, const LinkWaits& waits, PendingWrites* pending,
                 Window& window, Transport* t = nullptr) {
  if (forWriting || !t) pending = nullptr;
  if (!forWriting && t && t->HasBuffered()) return ReadStatus::kPacket;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(window.end - Clock::now());
    if (left <= milliseconds::zero()) return ReadStatus::kTimedOut;
    // Rounded up, so that a wait never spins on a slice of 0 ms.
    milliseconds slice = left + milliseconds(1);
    if (waits.observer) slice = std::min(slice, kSlice);
    const bool writing = pending && pending->Pending();
    pollfd p{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN | (writing ? POLLOUT : 0)), 0};
    const int r = poll(&p, 1, static_cast<int>(slice.count()));
    if (r > 0 && writing && (p.revents & POLLOUT)) {
      pending->WriteSome(*t);
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    if (r > 0) return ReadStatus::kPacket;  // ready: the caller's read tells what came
    if (r < 0 && errno != EINTR) return ReadStatus::kError;
    if (r == 0 && waits.observer) {
      window.observed = true;
      const auto remaining = std::chrono::duration_cast<milliseconds>(window.end - Clock::now());
      if (!waits.observer->StillWaiting(
              {Since(window.start), std::max(remaining, milliseconds::zero()), waits.host,
               waits.owner}))
        return ReadStatus::kCancelled;
    }
  }
}

// Reads until have == want; returns false when the stream ended or failed.
// With waits, the bytes must arrive by the window's end (status says how it
// ended).
bool Fill(Transport& t, uint8_t* buf, size_t& have, size_t want, const LinkWaits* waits,
          ReadStatus& status, PendingWrites* pending = nullptr, Window* window = nullptr,
          ReadAhead* ahead = nullptr) {
  while (have < want) {
    if (ahead && !ahead->Empty()) {
      have += ahead->Take(buf + have, want - have);
      continue;
    }
    // A reply that comes within a slice costs one recv and no poll, while
    // more than a slice is left and nothing waits to be written.
    if (ahead && waits && !(pending && pending->Pending()) && window->end - Clock::now() > kSlice) {
      const ssize_t r = ahead->RefillWithin(t, kSlice);
      if (r > 0) continue;
      if (r == 0) {
        status = ReadStatus::kClosed;
        return false;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        status = ReadStatus::kError;
        return false;
      }
    }
    if (waits) {
      status = Await(t.Fd(), false, *waits, pending, *window, &t);
      if (status != ReadStatus::kPacket) return false;
    }
    const ssize_t r = ahead ? ahead->Refill(t) : t.Receive(buf + have, want - have);
    if (r < 0 && errno == EINTR) continue;
    // Under TLS a readable socket may hold only part of a record.
    if (r < 0 && waits && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (r <= 0) {
      status = r < 0 ? ReadStatus::kError : ReadStatus::kClosed;
      return false;
    }
    if (!ahead) have += static_cast<size_t>(r);
  }
  return true;
}

Window StartingNow(const LinkWaits& waits, std::optional<Clock::time_point> end = std::nullopt) {
  const Clock::time_point now = Clock::now();
  Window w{now, now + waits.limit};
  if (end && *end < w.end) w.end = *end;
  return w;
}
}  // namespace

size_t ReadAhead::Take(uint8_t* out, size_t n) {
  n = std::min(n, m_end - m_begin);
  std::copy_n(m_bytes.data() + m_begin, n, out);
  m_begin += n;
  return n;
}

size_t ReadAhead::TakePacket(uint8_t* out, size_t capacity) {
  const size_t held = m_end - m_begin;
  if (held < packet::kMinimum) return 0;
  const size_t length = m_bytes[m_begin + packet::at::kLength];
  if (length < packet::kMinimum || length > held || length > capacity) return 0;
  return Take(out, length);
}

ssize_t ReadAhead::Refill(Transport& t) {
  const ssize_t r = t.Receive(m_bytes.data(), m_bytes.size());
  m_begin = 0;
  m_end = r > 0 ? static_cast<size_t>(r) : 0;
  return r;
}

ssize_t ReadAhead::RefillWithin(Transport& t, std::chrono::milliseconds slice) {
  const int fd = t.Fd();
  if (m_timedFd != fd) {
    const timeval tv{0, static_cast<suseconds_t>(slice.count() * 1000)};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
      errno = EAGAIN;  // the waits take over
      return -1;
    }
    m_timedFd = fd;
  }
  return Refill(t);
}

ReadStatus AwaitSocket(int fd, bool forWriting, const LinkWaits& waits, PendingWrites* pending) {
  Window window = StartingNow(waits);
  const ReadStatus status = Await(fd, forWriting, waits, pending, window);
  if (window.observed) Ended(waits, window);
  return status;
}

ssize_t ReadPacket(int fd, uint8_t* buf, size_t capacity) {
  PlainTransport t(fd);
  size_t have = 0;
  ReadStatus status = ReadStatus::kPacket;
  // The length byte is the fifth; the shortest packet is 11 bytes.
  if (!Fill(t, buf, have, std::min(capacity, packet::kMinimum), nullptr, status))
    return status == ReadStatus::kError && have == 0 ? -1 : static_cast<ssize_t>(have);
  const size_t want = std::min(capacity, std::max<size_t>(buf[packet::at::kLength], packet::kMinimum));
  if (!Fill(t, buf, have, want, nullptr, status))
    return status == ReadStatus::kError && have == 0 ? -1 : static_cast<ssize_t>(have);
  return static_cast<ssize_t>(have);
}

ReadOutcome ReadPacketWithin(Transport& t, uint8_t* buf, size_t capacity, const LinkWaits& waits,
                             PendingWrites* pending, std::optional<Clock::time_point> end,
                             ReadAhead* ahead) {
  // Already here whole: no wait to time.
  if (ahead)
    if (const size_t n = ahead->TakePacket(buf, capacity)) return {ReadStatus::kPacket, n};
  Window window = StartingNow(waits, end);
  ReadOutcome out;
  out.status = ReadStatus::kPacket;
  const auto ended = [&] {
    if (window.observed) Ended(waits, window);
    // The peer closing part-way leaves no packet to answer to.
    if (out.status == ReadStatus::kClosed && out.bytes > 0)
      out.status = out.bytes < packet::kMinimum ? ReadStatus::kShort : ReadStatus::kCutShort;
    return out;
  };
  if (!Fill(t, buf, out.bytes, std::min(capacity, packet::kMinimum), &waits, out.status, pending,
            &window, ahead))
    return ended();
  if (buf[packet::at::kLength] < packet::kMinimum) {
    out.status = ReadStatus::kBadLength;
    return ended();
  }
  Fill(t, buf, out.bytes, std::min<size_t>(capacity, buf[packet::at::kLength]), &waits, out.status, pending,
       &window, ahead);
  return ended();
}
