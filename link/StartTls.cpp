#include "link/StartTls.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "base/Transport.h"
#include "proto/Capability.h"
#include "proto/Packet.h"

std::unique_ptr<TlsTransport> StartTls(int fd, Transport& plain, const TlsTransport::Wait& wait,
                                       std::string& error) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  uint8_t out[packet::kSendBuffer];
  // A request that cannot go out leaves a handshake that fails, and says why.
  SendAll(plain, out, EncodeRequest(*MakeRequest(capability::kStartTls, 0, 0), out));
  return TlsTransport::Connect(fd, plain.BytesOnWire(), wait, error);
}
