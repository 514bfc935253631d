#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "proto/Packet.h"
#include "link/PacketStream.h"
#include "support/LoopbackListener.h"

namespace {
constexpr int kWaitMs = 10000;

// Waits up to 10 seconds, starting afresh after a signal. A closed connection also counts as
// readable, and the read that follows then reports the end.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, kWaitMs);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}
}  // namespace

ScriptedPeer::Bytes ScriptedPeer::Packet(uint8_t code, uint8_t arg, uint16_t value, uint8_t flag,
                                         const Bytes& payload, uint8_t reserved) {
  Bytes buf(packet::kSendBuffer);
  const size_t n = EncodePacket(code, arg, value, flag, payload.data(), payload.size(),
                                buf.data(), reserved);
  buf.resize(n);
  return buf;
}

ScriptedPeer::Bytes ScriptedPeer::BadChecksum(Bytes p) {
  // XOR with a nonzero value is sure to change the last byte. The packet must not be empty.
  p.back() ^= 0x5A;
  return p;
}

// Listening begins here, so a client may connect before Start and wait in the backlog.
ScriptedPeer::ScriptedPeer(const std::string& address) : m_listen(ListenOnPort9500(address)) {
  if (m_listen < 0)
    throw std::runtime_error("cannot listen on " + address + ":9500: " + std::strerror(errno));
}

ScriptedPeer::~ScriptedPeer() {
  // Run uses m_listen, so the thread must end before the socket is closed.
  if (m_thread.joinable()) m_thread.join();
  if (m_listen >= 0) close(m_listen);
}

ScriptedPeer& ScriptedPeer::Send(const Bytes& bytes) {
  m_steps.push_back({Step::kSend, bytes});
  return *this;
}

ScriptedPeer& ScriptedPeer::SendInPieces(const Bytes& bytes, size_t pieceSize,
                                         std::chrono::milliseconds every) {
  m_steps.push_back({Step::kPieces, bytes, pieceSize, 0, every});
  return *this;
}

ScriptedPeer& ScriptedPeer::Expect(uint8_t k) {
  Step s{Step::kExpect, {}};
  s.expected = k;
  m_steps.push_back(s);
  return *this;
}

ScriptedPeer& ScriptedPeer::Close() {
  m_steps.push_back({Step::kClose, {}});
  return *this;
}

void ScriptedPeer::Start() { m_thread = std::thread([this] { Run(); }); }

std::vector<std::string> ScriptedPeer::Finish() {
  if (m_thread.joinable()) m_thread.join();
  return m_failures;
}

bool ScriptedPeer::ReadRequest(int fd, Bytes& out) {
  if (!Readable(fd)) {
    m_failures.push_back("no request arrived in time");
    return false;
  }
  out.assign(packet::kRecvBuffer, 0);
  ssize_t n = 0;
  if (m_onePacketPerRead) {
    do {
      n = recv(fd, out.data(), out.size(), 0);
    } while (n < 0 && errno == EINTR);
  } else {
    n = ReadPacket(fd, out.data(), out.size());
  }
  if (n <= 0) {
    m_clientClosed = true;
    return false;
  }
  out.resize(static_cast<size_t>(n));
  // A read of 40 bytes whose byte 4 says 20 is recorded as a failure, but the request is still
  // returned. The minimum is tested first so that a short read is not indexed too far.
  if (m_onePacketPerRead && (n < static_cast<ssize_t>(packet::kMinimum) || out[4] != n))
    m_failures.push_back("a read of " + std::to_string(n) + " bytes is not one whole packet");
  return true;
}

void ScriptedPeer::Run() {
  if (!Readable(m_listen)) {
    m_failures.push_back("no client connected");
    return;
  }
  int fd = accept(m_listen, nullptr, nullptr);
  if (fd < 0) {
    m_failures.push_back("accept failed");
    return;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (const Step& s : m_steps) {
    if (fd < 0) break;
    switch (s.kind) {
      case Step::kSend:
        SendAll(fd, s.bytes.data(), s.bytes.size());
        break;
      case Step::kPieces:
        for (size_t at = 0; at < s.bytes.size(); at += s.piece) {
          if (!SendAll(fd, s.bytes.data() + at, std::min(s.piece, s.bytes.size() - at))) break;
          // Spaces the pieces so that they arrive as separate segments.
          std::this_thread::sleep_for(s.every);
        }
        break;
      case Step::kExpect: {
        Bytes req;
        if (!ReadRequest(fd, req)) {
          m_failures.push_back("expected kind " + std::to_string(s.expected) +
                               ", the client sent nothing");
          close(fd);
          return;
        }
        m_requests.push_back(req);
        if (req[0] != s.expected)
          m_failures.push_back("expected kind " + std::to_string(s.expected) + ", got " +
                               std::to_string(req[0]));
        break;
      }
      case Step::kClose:
        close(fd);
        fd = -1;
        break;
    }
  }
  if (fd < 0) return;
  if (m_linger) {
    Bytes extra;
    while (ReadRequest(fd, extra)) m_requests.push_back(extra);
  }
  close(fd);
}
