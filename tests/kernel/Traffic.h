// Real packets between the test's namespaces, and what became of them.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Namespaces.h"

namespace kerneltest {
enum class Fate { kPassed, kRefused, kDropped };
const char* FateName(Fate f);

// How long a packet gets before it counts as dropped. Replies over a veth
// pair take microseconds; this only bounds the wait for one that never comes.
constexpr double kDropDeadline = 0.5;

// A TCP connection attempt from ns to address:port (from sourcePort when not
// 0); the address is IPv4 or IPv6.
Fate TcpFate(const NetNs& ns, const char* address, uint16_t port, uint16_t sourcePort = 0);

// A listening TCP socket in ns, on an IPv4 or IPv6 address; AcceptPeer for
// IPv4 only.
class TcpServer {
 public:
  TcpServer(const NetNs& ns, const char* address, uint16_t port);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;
  bool ok() const { return m_fd >= 0; }
  // The peer of the next connection (already completed), if one comes in time.
  std::optional<sockaddr_in> AcceptPeer();

 private:
  int m_fd = -1;
};

// A UDP socket in ns bound to address:port that reports the TOS byte of what
// it receives.
class UdpReceiver {
 public:
  UdpReceiver(const NetNs& ns, const char* address, uint16_t port);
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;
  bool ok() const { return m_fd >= 0; }
  // The TOS byte of the next datagram, if one comes in time.
  std::optional<uint8_t> ReceiveTos();

 private:
  int m_fd = -1;
};

// Sends one datagram from ns to address:port with the given TOS byte.
bool SendUdp(const NetNs& ns, const char* address, uint16_t port, uint8_t tos = 0);

std::string Dotted(const sockaddr_in& a);
}  // namespace kerneltest
