// Whole packets over a stream socket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <optional>

#include "base/Sockets.h"
#include "base/Transport.h"
#include "link/LinkWaits.h"
#include "link/PendingWrites.h"

// Reads exactly one packet into buf: reads again until the count of bytes
// that the length byte announces (at least 11) has arrived, and never reads
// past it, so the next packet stays in the socket. Returns the bytes read:
// fewer than 11 when the peer closed early, 0 when it closed before sending
// anything, -1 on a read error. Waits as long as it takes; the test peers
// use it.
ssize_t ReadPacket(int fd, uint8_t* buf, size_t capacity);

// How a bounded read ended.
enum class ReadStatus {
  kPacket,     // one whole packet
  kClosed,     // the peer closed before sending anything
  kShort,      // the peer closed after 1 to 10 bytes
  kCutShort,   // the peer closed before the length the packet announced
  kBadLength,  // a length byte below 11: no packet is that short
  kTimedOut,   // the packet was not whole within the limit
  kCancelled,  // the wait's observer gave up
  kError,      // the socket failed
};
struct ReadOutcome {
  ReadStatus status = ReadStatus::kError;
  size_t bytes = 0;  // what arrived in buf
  bool Ok() const { return status == ReadStatus::kPacket; }
};

// Bytes the client has read beyond the packet it asked for; the next read
// takes them first. Reading what the socket holds at once costs a listing
// that streams one read for many entries, and a reply that arrived whole one
// read instead of two.
class ReadAhead {
 public:
  bool Empty() const { return m_begin == m_end; }
  // Moves up to n buffered bytes to out; how many.
  size_t Take(uint8_t* out, size_t n);
  // Moves a whole packet to out when the buffer holds one that fits: its
  // size; 0 (nothing moved) when a read is needed or the length byte is
  // wrong, which the read then reports.
  size_t TakePacket(uint8_t* out, size_t capacity);
  // One read of the transport into the (empty) buffer; the read's result.
  ssize_t Refill(Transport& t);
  // The same, blocking at most `slice` (the socket's receive timeout, set
  // once per socket): -1 with EAGAIN when nothing came in that time. A
  // socket without blocking (the link's under TLS) answers at once.
  ssize_t RefillWithin(Transport& t, std::chrono::milliseconds slice);
  void Clear() {
    m_begin = m_end = 0;
    m_timedFd = -1;
  }

 private:
  std::array<uint8_t, 16384> m_bytes{};
  size_t m_begin = 0;
  size_t m_end = 0;
  int m_timedFd = -1;  // the socket whose receive timeout is set
};

// The client's read: one whole packet as ReadPacket reads it, but a packet
// cut short or with an impossible length is no packet, and the whole packet
// must arrive within waits.limit from the call, or by `end` when that comes
// first (a listing's own limit). While it waits it writes what is pending.
// With ahead it reads what the socket holds, past the packet, and keeps the
// rest there for the next read. It reads from the link's transport (the
// socket, or TLS on it).
ReadOutcome ReadPacketWithin(Transport& t, uint8_t* buf, size_t capacity, const LinkWaits& waits,
                             PendingWrites* pending = nullptr,
                             std::optional<LinkWaits::Clock::time_point> end = std::nullopt,
                             ReadAhead* ahead = nullptr);

// Waits until fd is readable (or writable, when forWriting) within the
// limit, telling the observer of a long wait. A wait for reading writes
// what is pending whenever the socket takes it.
ReadStatus AwaitSocket(int fd, bool forWriting, const LinkWaits& waits,
                       PendingWrites* pending = nullptr);
