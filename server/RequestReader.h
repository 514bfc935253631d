// Reads one request packet from a client's blocking socket with deadlines,
// so a client that stalls or trickles bytes cannot hold its connection. The
// reader does not poll: a Watchdog ends a blocked read when its time is up
// (the daemon's one lives on the event loop's timers).
#pragma once
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "server/RequestAssembler.h"
#include "server/RequestCodec.h"

class Transport;

namespace corvaned {
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Watchdog() = default;
  // When the time comes, the blocked read must end (the socket is shut).
  virtual void Arm(Clock::time_point at) = 0;
  // Stops the watch; false when it had already fired.
  virtual bool Disarm() = 0;
};

enum class RequestStatus {
  kPacket,       // a whole packet with a matching checksum
  kClosed,       // the client closed the connection between packets
  kCutShort,     // the client closed in the middle of a packet
  kIdle,         // no packet began in time
  kTimedOut,     // a packet began but did not complete in time
  kBadLength,    // the length byte cannot be right
  kBadChecksum,  // the checksum does not match
  kError,        // the socket failed
};
const char* Describe(RequestStatus outcome);

struct ReadDeadlines {
  Watchdog::Clock::time_point firstByte;  // by when the packet must begin
  double packetSeconds = 10;              // how long it may then take to arrive in full
  // Never later than this, however the packet comes (the login deadline).
  Watchdog::Clock::time_point notAfter = Watchdog::Clock::time_point::max();
};

// Bytes of the client's stream read past the request they came with; the
// next read takes them first. A client writing requests ahead of their
// answers then costs one read for many requests instead of two per request.
class RequestBuffer {
 public:
  bool Empty() const { return m_begin == m_end; }
  // Feeds the assembler what it takes of the buffered bytes.
  void FeedTo(RequestAssembler& assembler);
  // Decodes a request that is already here whole, as ReadRequest would read
  // it (kPacket, kBadLength or kBadChecksum); nothing when a read is needed
  // for it, or its length byte is wrong (ReadRequest reports that).
  std::optional<RequestStatus> TakeWhole(Incoming& out);
  // One read of the transport into the (empty) buffer: the read's result.
  ssize_t Refill(Transport& t);

 private:
  std::array<uint8_t, 16384> m_bytes{};
  size_t m_begin = 0;
  size_t m_end = 0;
};

// Reads from the client's transport (its socket, or TLS on it). With ahead
// it reads what the transport holds, past the request, and keeps the rest
// there; without, it never reads past the request (what follows may be for
// another reader, as a TLS handshake is).
RequestStatus ReadRequest(Transport& t, Watchdog& watchdog, const ReadDeadlines& deadlines,
                          Incoming& out, RequestBuffer* ahead = nullptr);
}  // namespace corvaned
