/*
 * Makes probe traffic between network namespaces and reports how it ended. Each socket is created
 * while the thread is inside the wanted namespace and stays tied to it, so connecting, binding and
 * sending can happen after the thread has left. The TCP side picks IPv4 or IPv6 by the address
 * text, while the UDP side and AcceptPeer handle IPv4 alone. Waits are a single poll bounded by
 * kDropDeadline, after which silence reads as a drop or as an empty result.
 */
#include "Traffic.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace kerneltest {
namespace {
sockaddr_in Endpoint(const char* address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

// An IPv4 or IPv6 endpoint, by the address's form.
struct AnyEndpoint {
  sockaddr_storage storage{};
  socklen_t size = 0;
  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// A colon occurs in IPv6 text and not in dotted IPv4, so it decides the family. size is that of
// the concrete address type, not of the larger storage, because bind and connect take it along
// with the pointer.
AnyEndpoint EndpointOf(const char* address, uint16_t port) {
  AnyEndpoint e;
  if (std::string_view(address).find(':') == std::string_view::npos) {
    const sockaddr_in a = Endpoint(address, port);
    std::memcpy(&e.storage, &a, sizeof a);
    e.size = sizeof a;
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, address, &a.sin6_addr);
    std::memcpy(&e.storage, &a, sizeof a);
    e.size = sizeof a;
  }
  return e;
}

// poll counts in milliseconds, so 0.5 s becomes 500. A timeout and a poll error both give false.
// An error on the socket also wakes poll, so a refused connect ends the wait at once.
bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, static_cast<int>(kDropDeadline * 1000)) == 1;
}

int SocketIn(const NetNs& ns, int type, int family = AF_INET) {
  InNs in(ns);
  return socket(family, type | SOCK_CLOEXEC, 0);
}
}  // namespace

const char* FateName(Fate f) {
  switch (f) {
    case Fate::kPassed: return "passed";
    case Fate::kRefused: return "refused";
    case Fate::kDropped: return "dropped";
  }
  return "?";
}

Fate TcpFate(const NetNs& ns, const char* address, uint16_t port, uint16_t sourcePort) {
  const AnyEndpoint to = EndpointOf(address, port);
  const int fd = SocketIn(ns, SOCK_STREAM | SOCK_NONBLOCK, to.family());
  if (sourcePort) {
    // Lets a fixed source port be bound again while an earlier connection from it is still in
    // TIME_WAIT.
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const AnyEndpoint local = EndpointOf(to.family() == AF_INET ? "0.0.0.0" : "::", sourcePort);
    bind(fd, local.get(), local.size);
  }
  // Remains the answer when the wait runs out or connect fails at once with something other than
  // EINPROGRESS.
  Fate fate = Fate::kDropped;
  if (connect(fd, to.get(), to.size) == 0) {
    fate = Fate::kPassed;
  } else if (errno == EINPROGRESS && WaitFor(fd, POLLOUT)) {
    // Writability only says that the attempt is over; SO_ERROR says how. 0 is an established
    // connection and ECONNREFUSED a refusal, while another error, such as an unreachable host,
    // counts as dropped.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    fate = err == 0 ? Fate::kPassed : err == ECONNREFUSED ? Fate::kRefused : Fate::kDropped;
  }
  close(fd);
  return fate;
}

TcpServer::TcpServer(const NetNs& ns, const char* address, uint16_t port) {
  const AnyEndpoint a = EndpointOf(address, port);
  m_fd = SocketIn(ns, SOCK_STREAM | SOCK_NONBLOCK, a.family());
  const int one = 1;
  setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(m_fd, a.get(), a.size) != 0 || listen(m_fd, 16) != 0) {
    close(m_fd);
    m_fd = -1;
  }
}

TcpServer::~TcpServer() {
  if (m_fd >= 0) close(m_fd);
}

// The kernel completes handshakes into the listen backlog, so a client can see its connection pass
// before this is called. Only the peer's address is kept; the connection itself is closed.
std::optional<sockaddr_in> TcpServer::AcceptPeer() {
  if (!WaitFor(m_fd, POLLIN)) return std::nullopt;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  const int c = accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (c < 0) return std::nullopt;
  close(c);
  return peer;
}

UdpReceiver::UdpReceiver(const NetNs& ns, const char* address, uint16_t port)
    : m_fd(SocketIn(ns, SOCK_DGRAM)) {
  const int one = 1;
  setsockopt(m_fd, IPPROTO_IP, IP_RECVTOS, &one, sizeof one);
  const sockaddr_in a = Endpoint(address, port);
  if (bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(m_fd);
    m_fd = -1;
  }
}

UdpReceiver::~UdpReceiver() {
  if (m_fd >= 0) close(m_fd);
}

std::optional<uint8_t> UdpReceiver::ReceiveTos() {
  if (!WaitFor(m_fd, POLLIN)) return std::nullopt;
  char data[512];
  // Sized for an int although the TOS arrives as one byte, which is why only a uint8_t is read
  // from it below.
  char control[CMSG_SPACE(sizeof(int))];
  iovec iov{data, sizeof data};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  if (recvmsg(m_fd, &msg, 0) < 0) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS)
      return *reinterpret_cast<const uint8_t*>(CMSG_DATA(c));
  return std::nullopt;
}

bool SendUdp(const NetNs& ns, const char* address, uint16_t port, uint8_t tos) {
  const int fd = SocketIn(ns, SOCK_DGRAM);
  const int value = tos;
  setsockopt(fd, IPPROTO_IP, IP_TOS, &value, sizeof value);
  const sockaddr_in to = Endpoint(address, port);
  const bool ok = sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1;
  close(fd);
  return ok;
}

std::string Dotted(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return text;
}
}  // namespace kerneltest
