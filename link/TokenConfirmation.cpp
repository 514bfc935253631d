/*
 * Presents the token of a change over a second connection and turns the daemon's reply into a
 * verdict. TokenOf takes the token from the change's reply; PresentOverNewConnection then
 * connects, waits for the greeting, moves to TLS when a key fingerprint is given, sends the token
 * and decodes one reply. A step that fails leaves the answer at kNone, so a caller can't tell a
 * refused connection from a broken exchange.
 */
#include "link/TokenConfirmation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "proto/Capability.h"
#include "proto/TlsTransport.h"
#include "link/PacketStream.h"
#include "link/StartTls.h"

std::optional<ChangeToken> TokenOf(const Reply& reply) {
  // The copy below reads token.size() bytes, so kTokenSize must not be smaller than the 16 bytes
  // of ChangeToken.
  if (!reply.flag || !reply.payload || reply.payloadSize != capability::kTokenSize) return std::nullopt;
  ChangeToken token;
  std::copy_n(reply.payload->begin(), token.size(), token.begin());
  return token;
}

std::unique_ptr<Request> TokenRequest(const ChangeToken& token) {
  auto req = MakeRequest(capability::kPresentToken, 0, 0, token.data(), token.size());
  req->flag = 1;
  return req;
}

// Only a refusal becomes kUnknown. A reply with another code, or a verdict not listed here, gives
// the default answer: kNone with 0 tenths.
TokenAnswer DecodeTokenAnswer(const Reply& reply) {
  if (reply.code == code::kRefused) return {TokenAnswer::Kind::kUnknown, 0};
  if (reply.code != code::kDone) return {};
  switch (reply.arg) {
    case capability::kVerdictKept: return {TokenAnswer::Kind::kKept, reply.number};
    case capability::kVerdictReverted: return {TokenAnswer::Kind::kReverted, reply.number};
    case capability::kVerdictRevertFailed: return {TokenAnswer::Kind::kRevertFailed, reply.number};
    default: return {};
  }
}

// On success the caller owns the socket and must close it; the failing paths close it here.
int ConnectWithin(const IPv4& address, uint16_t port, const LinkWaits& waits,
                  std::string& failure) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    failure = std::strerror(errno);
    return -1;
  }
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  std::memcpy(&sin.sin_addr, address.data(), 4);
  // Connect without blocking, so that the wait has a limit like any reply.
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
    error = errno;
    // With both errors the attempt goes on in the background, and the socket turns writable when
    // it ends.
    if (error == EINPROGRESS || error == EINTR) {
      const ReadStatus s = AwaitSocket(fd, true, waits);
      // For this wait kPacket just means that the socket became ready; nothing has been read.
      if (s != ReadStatus::kPacket) {
        failure = s == ReadStatus::kTimedOut    ? "no answer within " + LimitText(waits.limit)
                  : s == ReadStatus::kCancelled ? "the wait was cancelled"
                                                : std::strerror(errno);
        close(fd);
        return -1;
      }
      // Writable doesn't mean connected: a refused attempt ends the wait too, and SO_ERROR tells
      // the two apart.
      socklen_t len = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    }
  }
  // Puts the socket back into blocking mode before the caller gets it.
  fcntl(fd, F_SETFL, flags);
  if (error == 0) return fd;
  failure = std::strerror(error);
  close(fd);
  return -1;
}

namespace {
// TLS on a confirming connection after its greeting, with the key the
// change's session saw; null when the greeting offers none or the key differs.
std::unique_ptr<Transport> Secured(int fd, const uint8_t* greeting, size_t n,
                                   const LinkWaits& waits, const std::string& keyFingerprint) {
  if (!(capability::GreetingFeatures(greeting, n) & capability::kFeatureTls)) return nullptr;
  const auto wait = [&](bool forWriting, std::string&) {
    return AwaitSocket(fd, forWriting, waits) == ReadStatus::kPacket;
  };
  PlainTransport plain(fd);
  std::string error;
  std::unique_ptr<TlsTransport> tls = StartTls(fd, plain, wait, error);
  // The key is compared before the token is sent; on null the caller closes the connection without
  // presenting it.
  if (!tls || tls->PeerFingerprint() != keyFingerprint) return nullptr;
  return tls;
}
}  // namespace

TokenAnswer PresentOverNewConnection(const IPv4& address, uint16_t port, const ChangeToken& token,
                                     const LinkWaits& waits, const std::string& keyFingerprint) {
  std::string failure;
  const int fd = ConnectWithin(address, port, waits, failure);
  if (fd < 0) return {};
  std::array<uint8_t, packet::kRecvBuffer> buf{};
  TokenAnswer answer;
  std::unique_ptr<Transport> transport = std::make_unique<PlainTransport>(fd);
  const ReadOutcome greeting = ReadPacketWithin(*transport, buf.data(), buf.size(), waits);
  if (greeting.Ok() && buf[0] == code::kWelcome && !keyFingerprint.empty())
    transport = Secured(fd, buf.data(), greeting.bytes, waits, keyFingerprint);
  if (transport && greeting.Ok() && buf[0] == code::kWelcome) {
    uint8_t out[packet::kSendBuffer];
    const size_t n = EncodeRequest(*TokenRequest(token), out);
    Reply reply;
    if (SendAll(*transport, out, n)) {
      const ReadOutcome r = ReadPacketWithin(*transport, buf.data(), buf.size(), waits);
      if (r.Ok() && DecodeReply(buf.data(), r.bytes, reply)) answer = DecodeTokenAnswer(reply);
    }
  }
  // Destroyed before the close, so that the transport doesn't outlive the descriptor it works on.
  transport.reset();
  close(fd);
  return answer;
}

// Whole seconds lose their decimal: 100 gives "10", while 5 gives "0.5".
std::string SecondsText(uint16_t tenths) {
  if (tenths % 10 == 0) return std::to_string(tenths / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}
