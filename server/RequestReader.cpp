#include "server/RequestReader.h"

#include <algorithm>
#include <cerrno>

#include "base/Transport.h"
#include "proto/Packet.h"
#include "server/RequestAssembler.h"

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

RequestStatus ReadRequest(Transport& t, Watchdog& watchdog, const ReadDeadlines& deadlines,
                          Incoming& out) {
  RequestAssembler assembler;
  uint8_t buf[packet::kMaximum];
  bool packetClock = false;  // the packet deadline has replaced the first-byte one
  RequestStatus outcome = RequestStatus::kPacket;
  watchdog.Arm(std::min(deadlines.firstByte, deadlines.notAfter));
  while (assembler.Current() == RequestAssembler::State::kNeedMore) {
    const ssize_t r = t.Receive(buf, assembler.Wanted());
    if (r == 0 || (r < 0 && errno != EINTR)) {
      outcome = r == 0 ? (assembler.Have() == 0 ? RequestStatus::kClosed : RequestStatus::kCutShort)
                       : RequestStatus::kError;
      break;
    }
    if (r < 0) continue;
    assembler.Feed(buf, static_cast<size_t>(r));
    if (assembler.Current() == RequestAssembler::State::kNeedMore && !packetClock) {
      watchdog.Disarm();
      watchdog.Arm(std::min(After(deadlines.packetSeconds), deadlines.notAfter));
      packetClock = true;
    }
  }
  const RequestAssembler::State state = assembler.Current();
  // A read ended by the watchdog is a deadline, whatever the read said.
  if (!watchdog.Disarm() && outcome != RequestStatus::kPacket &&
      state != RequestAssembler::State::kBadLength)
    return assembler.Have() == 0 ? RequestStatus::kIdle : RequestStatus::kTimedOut;
  if (outcome != RequestStatus::kPacket) return outcome;
  switch (state) {
    case RequestAssembler::State::kPacket: out = assembler.Take(); return RequestStatus::kPacket;
    case RequestAssembler::State::kBadLength: return RequestStatus::kBadLength;
    case RequestAssembler::State::kBadChecksum: return RequestStatus::kBadChecksum;
    case RequestAssembler::State::kNeedMore: break;
  }
  return RequestStatus::kError;
}
}  // namespace corvaned
