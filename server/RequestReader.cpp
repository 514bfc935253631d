#include "server/RequestReader.h"

#include <sys/socket.h>

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "link/Packet.h"

namespace corvaned {
namespace {
using Clock = std::chrono::steady_clock;

enum class Fill { kDone, kClosed, kTimedOut, kError };

// When the packet must be complete: the idle limit until its first byte
// arrives, then the packet deadline from that moment.
struct Deadline {
  Clock::time_point at;
  double wholeSeconds;
  bool started = false;
};

Clock::time_point After(double seconds);

// Reads until have == want or the deadline passes. The socket's receive
// time-out (SetReceiveSlice) wakes a blocked read now and then to look at the
// deadline; a client that answers at once costs one call per read. With
// checkLength it also stops as soon as the length byte has arrived and
// cannot be right.
Fill ReadUntil(int fd, uint8_t* buf, size_t& have, size_t want, Deadline& deadline,
               bool checkLength = false) {
  while (have < want) {
    if (checkLength && have >= 5 && buf[4] < packet::kMinimum) return Fill::kDone;
    const ssize_t r = recv(fd, buf + have, want - have, 0);
    if (r > 0) {
      if (!deadline.started) {
        deadline.started = true;
        deadline.at = After(deadline.wholeSeconds);
      }
      have += static_cast<size_t>(r);
    } else if (r == 0) {
      return Fill::kClosed;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Fill::kError;
    }
    if (have < want && Clock::now() >= deadline.at) return Fill::kTimedOut;
  }
  return Fill::kDone;
}

Clock::time_point After(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

void SetReceiveSlice(int fd, double packetSeconds) {
  const double slice = std::max(packetSeconds / 4, 0.01);
  const auto micros = static_cast<long long>(slice * 1e6);
  timeval tv{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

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

ReadOutcome ReadRequest(int fd, double firstByteSeconds, double wholeSeconds, Incoming& out) {
  uint8_t buf[packet::kMaximum];
  size_t have = 0;
  Deadline deadline{After(firstByteSeconds), wholeSeconds};
  // Never read past the packet: first the shortest packet's worth, then
  // exactly what the length byte announces.
  Fill f = ReadUntil(fd, buf, have, packet::kMinimum, deadline, true);
  if (f == Fill::kDone) {
    const size_t length = buf[4];
    if (length < packet::kMinimum) return ReadOutcome::kBadLength;
    f = ReadUntil(fd, buf, have, length, deadline);
  }
  switch (f) {
    case Fill::kDone: break;
    case Fill::kClosed: return have == 0 ? ReadOutcome::kClosed : ReadOutcome::kCutShort;
    case Fill::kTimedOut: return have == 0 ? ReadOutcome::kIdle : ReadOutcome::kTimedOut;
    case Fill::kError: return ReadOutcome::kError;
  }
  Reply decoded;
  const bool sumOk = DecodeReply(buf, have, decoded);
  // A packet whose flag says "no payload" must be exactly 11 bytes; the
  // delete request's flag is its rule number and it carries no payload.
  const size_t payloadBytes = have - packet::kMinimum;
  const bool carriesPayload = decoded.flag != 0 && buf[0] != 4;
  if ((carriesPayload ? decoded.payloadSize : 0) != payloadBytes) return ReadOutcome::kBadLength;
  if (!sumOk) return ReadOutcome::kBadChecksum;
  out.kind = decoded.code;
  out.arg = decoded.arg;
  out.value = decoded.number;
  out.flag = decoded.flag;
  out.payload.assign(buf + packet::kHeader, buf + packet::kHeader + payloadBytes);
  return ReadOutcome::kPacket;
}
}  // namespace corvaned
