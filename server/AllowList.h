// The networks whose computers may talk to the daemon.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace corvaned {
struct Network {
  uint32_t address = 0;  // host byte order
  uint32_t mask = 0;
};

// "a.b.c.d/n" or "a.b.c.d"; false for anything else.
bool ParseNetwork(const std::string& text, Network& out);

class AllowList {
 public:
  // A comma-separated list of networks; false (and error set) on a bad one.
  bool Parse(const std::string& text, std::string& error);
  // address in host byte order
  bool Allows(uint32_t address) const;
  bool Empty() const { return m_networks.empty(); }

 private:
  std::vector<Network> m_networks;
};

// Dotted quad to a host-order number; false unless exactly four numbers 0..255.
bool ParseIPv4(const std::string& text, uint32_t& out);
}  // namespace corvaned
