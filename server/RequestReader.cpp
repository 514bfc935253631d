#include "server/RequestReader.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "proto/Packet.h"

namespace corvaned {
namespace {
using Clock = Watchdog::Clock;

Clock::time_point After(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

const char* Describe(RequestStatus outcome) {
  switch (outcome) {
    case RequestStatus::kPacket: return "packet received";
    case RequestStatus::kClosed: return "client closed the connection";
    case RequestStatus::kCutShort: return "packet cut short";
    case RequestStatus::kIdle: return "client idle too long";
    case RequestStatus::kTimedOut: return "packet not completed in time";
    case RequestStatus::kBadLength: return "bad length byte";
    case RequestStatus::kBadChecksum: return "bad checksum";
    case RequestStatus::kError: return "read error";
  }
  return "?";
}

RequestStatus ReadRequest(int fd, Watchdog& watchdog, const ReadDeadlines& deadlines,
                        Incoming& out) {
  uint8_t buf[packet::kMaximum];
  size_t have = 0;
  // Never read past the packet: first the shortest packet's worth, then
  // exactly what the length byte announces.
  size_t want = packet::kMinimum;
  bool lengthKnown = false;
  bool packetClock = false;  // the packet deadline has replaced the first-byte one
  RequestStatus outcome = RequestStatus::kPacket;
  watchdog.Arm(std::min(deadlines.firstByte, deadlines.notAfter));
  while (have < want) {
    const ssize_t r = recv(fd, buf + have, want - have, 0);
    if (r == 0 || (r < 0 && errno != EINTR)) {
      outcome = r == 0 ? (have == 0 ? RequestStatus::kClosed : RequestStatus::kCutShort)
                       : RequestStatus::kError;
      break;
    }
    if (r < 0) continue;
    have += static_cast<size_t>(r);
    if (!lengthKnown && have > packet::at::kLength) {
      want = AnnouncedLength(buf);
      lengthKnown = true;
      if (want == 0) {
        outcome = RequestStatus::kBadLength;
        break;
      }
    }
    if (have < want && !packetClock) {
      watchdog.Disarm();
      watchdog.Arm(std::min(After(deadlines.packetSeconds), deadlines.notAfter));
      packetClock = true;
    }
  }
  // A read ended by the watchdog is a deadline, whatever recv said.
  if (!watchdog.Disarm() && outcome != RequestStatus::kPacket && outcome != RequestStatus::kBadLength)
    return have == 0 ? RequestStatus::kIdle : RequestStatus::kTimedOut;
  if (outcome != RequestStatus::kPacket) return outcome;
  switch (DecodeRequest(buf, have, out)) {
    case DecodeStatus::kOk: return RequestStatus::kPacket;
    case DecodeStatus::kBadLength: return RequestStatus::kBadLength;
    case DecodeStatus::kBadChecksum: return RequestStatus::kBadChecksum;
  }
  return RequestStatus::kError;
}
}  // namespace corvaned
