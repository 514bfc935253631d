/*
 * Reads one packet from a blocking socket in two stages, the fixed minimum and then the rest the
 * length byte announces, and hands the whole to DecodeRequest. The caller's watchdog bounds the
 * wait: it is armed for the first byte, re-armed once if the packet arrives in pieces, and
 * disarmed before the outcome is decided.
 */
#include "server/RequestReader.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "link/Packet.h"

namespace corvaned {
namespace {
using Clock = Watchdog::Clock;

Clock::time_point After(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

const char* Describe(ReadOutcome outcome) {
  switch (outcome) {
    case ReadOutcome::kPacket: return "packet received";
    case ReadOutcome::kClosed: return "client closed the connection";
    case ReadOutcome::kCutShort: return "packet cut short";
    case ReadOutcome::kIdle: return "client idle too long";
    case ReadOutcome::kTimedOut: return "packet not completed in time";
    case ReadOutcome::kBadLength: return "bad length byte";
    case ReadOutcome::kBadChecksum: return "bad checksum";
    case ReadOutcome::kError: return "read error";
  }
  return "?";
}

ReadOutcome ReadRequest(int fd, Watchdog& watchdog, const ReadDeadlines& deadlines,
                        Incoming& out) {
  uint8_t buf[packet::kMaximum];
  size_t have = 0;
  // Never read past the packet: first the shortest packet's worth, then
  // exactly what the length byte announces.
  size_t want = packet::kMinimum;
  bool lengthKnown = false;
  bool packetClock = false;  // the packet deadline has replaced the first-byte one
  ReadOutcome outcome = ReadOutcome::kPacket;
  watchdog.Arm(std::min(deadlines.firstByte, deadlines.notAfter));
  while (have < want) {
    // Asking for no more than want - have leaves the following packet in the socket for the next
    // call, as buf does not outlive this one.
    const ssize_t r = recv(fd, buf + have, want - have, 0);
    if (r == 0 || (r < 0 && errno != EINTR)) {
      outcome = r == 0 ? (have == 0 ? ReadOutcome::kClosed : ReadOutcome::kCutShort)
                       : ReadOutcome::kError;
      break;
    }
    // Interrupted by a signal: the read is retried under the deadline already armed.
    if (r < 0) continue;
    have += static_cast<size_t>(r);
    // The length byte is at index 4, so five bytes must be in. From here want is the real packet
    // size, or 0, which ends the loop.
    if (!lengthKnown && have > request_field::kLength) {
      want = AnnouncedLength(buf);
      lengthKnown = true;
      if (want == 0) {
        outcome = ReadOutcome::kBadLength;
        break;
      }
    }
    // Happens at most once per packet, so trickled bytes cannot push the deadline back. A packet
    // that arrives whole in one read skips it.
    if (have < want && !packetClock) {
      watchdog.Disarm();
      watchdog.Arm(std::min(After(deadlines.packetSeconds), deadlines.notAfter));
      packetClock = true;
    }
  }
  // A read ended by the watchdog is a deadline, whatever recv said.
  if (!watchdog.Disarm() && outcome != ReadOutcome::kPacket && outcome != ReadOutcome::kBadLength)
    return have == 0 ? ReadOutcome::kIdle : ReadOutcome::kTimedOut;
  if (outcome != ReadOutcome::kPacket) return outcome;
  switch (DecodeRequest(buf, have, out)) {
    case DecodeStatus::kOk: return ReadOutcome::kPacket;
    case DecodeStatus::kBadLength: return ReadOutcome::kBadLength;
    case DecodeStatus::kBadChecksum: return ReadOutcome::kBadChecksum;
  }
  // Reached only if DecodeRequest returned a value outside its enum.
  return ReadOutcome::kError;
}
}  // namespace corvaned
