// Loopback addresses for tests, from one allocator. Each test process claims
// whole networks 127.X.Y.0/24 (X from 128 up) by binding a UDP socket to
// 127.X.Y.0:9500, so processes running side by side in one network namespace
// never get the same address; the claims last as long as the process.
//
//   TestDaemon d;                          // on a fresh address of its own
//   std::string peer = LoopbackAddress();  // another one
//   LoopbackNet net;                       // a /24 alone, for tests about networks
//   d.Options().allow = net.Cidr();        // "127.X.Y.0/24"
//   RawClient inside(d.Address(), net.Host(5));
#pragma once
#include <string>

namespace testing_support {
class LoopbackNet {
 public:
  LoopbackNet();  // claims a network that no other process holds
  std::string Host(unsigned n) const;  // "127.X.Y.n", n from 1 to 254
  std::string Cidr() const;            // "127.X.Y.0/24"

 private:
  unsigned m_x, m_y;
};

// A fresh address, never handed out before in this process.
std::string LoopbackAddress();
}  // namespace testing_support
