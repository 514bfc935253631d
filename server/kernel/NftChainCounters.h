// The live counters of one chain's rules, from one netlink dump of that
// chain alone: what a listing needs when the kernel holds exactly what the
// daemon committed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct mnl_socket;

namespace corvaned {
struct RuleCounter {
  uint64_t handle = 0;
  uint64_t packets = 0, bytes = 0;  // 0 for a rule without a counter
  std::string comment;              // "" for a rule without one
};

class NftChainCounters {
 public:
  // Opens a netfilter netlink socket in the caller's namespace, for good.
  NftChainCounters();
  ~NftChainCounters();
  NftChainCounters(const NftChainCounters&) = delete;
  NftChainCounters& operator=(const NftChainCounters&) = delete;

  // The rules of chain in table ip TABLE, in the kernel's order; false with
  // error when the dump cannot be had whole.
  bool Read(const char* table, const std::string& chain, std::vector<RuleCounter>& out,
            std::string& error);

 private:
  mnl_socket* m_socket = nullptr;
  uint32_t m_seq = 0;
};
}  // namespace corvaned
