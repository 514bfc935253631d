// Reads one request packet from a client with deadlines, so a client that
// stalls or trickles bytes cannot hold its connection forever.
#pragma once
#include <cstdint>
#include <vector>

namespace corvaned {
struct Incoming {
  uint8_t kind = 0;
  uint8_t arg = 0;
  uint16_t value = 0;  // bytes 2 and 3, big-endian
  uint8_t flag = 0;
  std::vector<uint8_t> payload;
};

enum class ReadOutcome {
  kPacket,       // a whole packet with a matching checksum
  kClosed,       // the client closed the connection between packets
  kCutShort,     // the client closed in the middle of a packet
  kIdle,         // no packet began in time
  kTimedOut,     // a packet began but did not complete in time
  kBadLength,    // the length byte cannot be right
  kBadChecksum,  // the checksum does not match
  kError,        // the socket failed
};
const char* Describe(ReadOutcome outcome);

// Gives the socket the receive time-out with which ReadRequest looks at its
// deadlines while it waits (a quarter of the packet deadline).
void SetReceiveSlice(int fd, double packetSeconds);

// firstByteSeconds: how long to wait for the packet to begin;
// wholeSeconds: how long it may then take to arrive in full. The socket must
// have had SetReceiveSlice.
ReadOutcome ReadRequest(int fd, double firstByteSeconds, double wholeSeconds, Incoming& out);
}  // namespace corvaned
