#include "server/RequestReader.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "link/Packet.h"

namespace corvaned {
namespace {
using Clock = std::chrono::steady_clock;

enum class Fill { kDone, kClosed, kTimedOut, kError };

// Reads until have == want or the deadline passes.
Fill ReadUntil(int fd, uint8_t* buf, size_t& have, size_t want, Clock::time_point deadline) {
  while (have < want) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Fill::kTimedOut;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Fill::kError;
    if (ready == 0) continue;  // re-check the deadline
    const ssize_t r = recv(fd, buf + have, want - have, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r < 0) return Fill::kError;
    if (r == 0) return Fill::kClosed;
    have += static_cast<size_t>(r);
  }
  return Fill::kDone;
}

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

ReadOutcome ReadRequest(int fd, double firstByteSeconds, double wholeSeconds, Incoming& out) {
  uint8_t buf[packet::kMaximum];
  size_t have = 0;
  switch (ReadUntil(fd, buf, have, 1, After(firstByteSeconds))) {
    case Fill::kDone: break;
    case Fill::kClosed: return ReadOutcome::kClosed;
    case Fill::kTimedOut: return ReadOutcome::kIdle;
    case Fill::kError: return ReadOutcome::kError;
  }
  const auto deadline = After(wholeSeconds);
  // Never read past the packet: first up to the length byte, then exactly
  // what it announces.
  Fill f = ReadUntil(fd, buf, have, 5, deadline);
  if (f == Fill::kDone) {
    const size_t length = buf[4];
    if (length < packet::kMinimum) return ReadOutcome::kBadLength;
    f = ReadUntil(fd, buf, have, length, deadline);
  }
  switch (f) {
    case Fill::kDone: break;
    case Fill::kClosed: return ReadOutcome::kCutShort;
    case Fill::kTimedOut: return ReadOutcome::kTimedOut;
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
