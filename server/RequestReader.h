// Reads one request packet from a client's blocking socket with deadlines,
// so a client that stalls or trickles bytes cannot hold its connection. The
// reader does not poll: a Watchdog ends a blocked read when its time is up
// (the daemon's one lives on the event loop's timers).
#pragma once
#include <chrono>
#include <cstdint>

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

// Reads from the client's transport (its socket, or TLS on it).
RequestStatus ReadRequest(Transport& t, Watchdog& watchdog, const ReadDeadlines& deadlines,
                          Incoming& out);
}  // namespace corvaned
