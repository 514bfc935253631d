/*
 * Hands out loopback networks and addresses, with a bound UDP socket per network serving as a lock
 * that the kernel drops when the process ends. ClaimNext walks the networks from a start derived
 * from the process id until a bind succeeds. LoopbackAddress deals out the hosts of one claimed
 * network before it claims another.
 */
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace testing_support {
namespace {
constexpr unsigned kFirstX = 128, kLastX = 254;
constexpr unsigned kNetworks = (kLastX - kFirstX + 1) * 256;
constexpr unsigned short kClaimPort = 9500;

std::string Dotted(unsigned x, unsigned y, unsigned n) {
  return "127." + std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(n);
}

// Holds 127.x.y.0 (UDP) for the process's life when no other process does.
bool Claim(unsigned x, unsigned y) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kClaimPort);
  inet_pton(AF_INET, Dotted(x, y, 0).c_str(), &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;  // kept open
  close(fd);
  return false;
}

std::mutex g_mutex;
// Process ids 1000 and 1001 start at 18584 and 26503 of the 32512 networks, so neighbours seldom
// try the same ones.
unsigned g_next = static_cast<unsigned>(getpid()) * 7919u % kNetworks;  // spread processes out

std::pair<unsigned, unsigned> ClaimNext() {
  std::lock_guard lock(g_mutex);
  for (unsigned tried = 0; tried < kNetworks; ++tried) {
    const unsigned i = g_next++ % kNetworks;
    // For i = 18584 this gives x = 128 + 72 = 200 and y = 152, thus 127.200.152.0.
    const unsigned x = kFirstX + i / 256, y = i % 256;
    if (Claim(x, y)) return {x, y};
  }
  throw std::runtime_error("no loopback network left to claim");
}
}  // namespace

LoopbackNet::LoopbackNet() { std::tie(m_x, m_y) = ClaimNext(); }

std::string LoopbackNet::Host(unsigned n) const { return Dotted(m_x, m_y, n); }

std::string LoopbackNet::Cidr() const { return Dotted(m_x, m_y, 0) + "/24"; }

std::string LoopbackAddress() {
  static std::mutex mutex;
  static std::optional<LoopbackNet> net;
  static unsigned host = 254;
  std::lock_guard lock(mutex);
  // 254 marks the network as used up, and as the initial value it also makes the first call claim
  // one.
  if (host == 254) {
    net.emplace();
    host = 0;
  }
  return net->Host(++host);
}
}  // namespace testing_support
