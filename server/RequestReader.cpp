/*
 * Turns a client's byte stream into single decoded requests under deadlines. ReadRequest feeds a
 * RequestAssembler until it leaves kNeedMore, while an armed Watchdog bounds how long the reads
 * may block. With a RequestBuffer, surplus bytes stay for the next call, and TakeWhole can decode
 * a request already held there without touching the transport. The buffer must be used up before
 * Refill, which overwrites it from the start.
 */
#include "server/RequestReader.h"

#include <algorithm>
#include <cerrno>

#include "base/Transport.h"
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

void RequestBuffer::FeedTo(RequestAssembler& assembler) {
  // Feed returns how many bytes it took, so a packet ending inside the buffer leaves m_begin at
  // the first byte of the next one.
  while (!Empty() && assembler.Current() == RequestAssembler::State::kNeedMore)
    m_begin += assembler.Feed(m_bytes.data() + m_begin, m_end - m_begin);
}

std::optional<RequestStatus> RequestBuffer::TakeWhole(Incoming& out) {
  const size_t held = m_end - m_begin;
  // The length byte itself must be here before AnnouncedLength may look at it.
  if (held <= packet::at::kLength) return std::nullopt;
  const size_t n = AnnouncedLength(m_bytes.data() + m_begin);
  if (n == 0 || n > held) return std::nullopt;
  const DecodeStatus decoded = DecodeRequest(m_bytes.data() + m_begin, n, out);
  // Consumed even when decoding fails, so the next call starts behind the bad packet.
  m_begin += n;
  switch (decoded) {
    case DecodeStatus::kOk: return RequestStatus::kPacket;
    case DecodeStatus::kBadLength: return RequestStatus::kBadLength;
    case DecodeStatus::kBadChecksum: return RequestStatus::kBadChecksum;
  }
  return RequestStatus::kError;
}

ssize_t RequestBuffer::Refill(Transport& t) {
  const ssize_t r = t.Receive(m_bytes.data(), m_bytes.size());
  m_begin = 0;
  // A failed or ended read leaves the buffer empty, not holding old bytes.
  m_end = r > 0 ? static_cast<size_t>(r) : 0;
  return r;
}

RequestStatus ReadRequest(Transport& t, Watchdog& watchdog, const ReadDeadlines& deadlines,
                          Incoming& out, RequestBuffer* ahead) {
  RequestAssembler assembler;
  if (ahead) ahead->FeedTo(assembler);
  uint8_t buf[packet::kMaximum];
  // A packet begun in the buffer is on the packet deadline from the start.
  bool packetClock = assembler.Have() > 0;
  RequestStatus outcome = RequestStatus::kPacket;
  // A request already whole in the buffer needs no read and no watch.
  bool watched = false;
  if (assembler.Current() == RequestAssembler::State::kNeedMore) {
    // The earlier limit wins: with 10 packet seconds and notAfter 4 seconds away, the watch ends
    // the read after 4.
    watchdog.Arm(packetClock ? std::min(After(deadlines.packetSeconds), deadlines.notAfter)
                             : std::min(deadlines.firstByte, deadlines.notAfter));
    watched = true;
  }
  while (assembler.Current() == RequestAssembler::State::kNeedMore) {
    const ssize_t r = ahead ? ahead->Refill(t) : t.Receive(buf, assembler.Wanted());
    if (r == 0 || (r < 0 && errno != EINTR)) {
      outcome = r == 0 ? (assembler.Have() == 0 ? RequestStatus::kClosed : RequestStatus::kCutShort)
                       : RequestStatus::kError;
      break;
    }
    // Only EINTR gets here. The watch stays armed, so signals do not extend the deadline.
    if (r < 0) continue;
    if (ahead)
      ahead->FeedTo(assembler);
    else
      assembler.Feed(buf, static_cast<size_t>(r));
    // The change to the packet deadline happens once, at the first bytes. Later reads do not renew
    // it, so trickling gains no time.
    if (assembler.Current() == RequestAssembler::State::kNeedMore && !packetClock) {
      watchdog.Disarm();
      watchdog.Arm(std::min(After(deadlines.packetSeconds), deadlines.notAfter));
      packetClock = true;
    }
  }
  // A packet completed just as the watch fired still counts, because outcome is then kPacket.
  // Disarm is called on that path too, so no watch outlives the call.
  const RequestAssembler::State state = assembler.Current();
  // A read ended by the watchdog is a deadline, whatever the read said.
  if (watched && !watchdog.Disarm() && outcome != RequestStatus::kPacket &&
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
