// The daemon's table read back from a kernel listing: the entries from their
// comments with the kernel's live counters, and the handles needed to delete
// one rule.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/backend/Chains.h"

namespace corvaned {
struct KernelChain {
  ChainState state;
  std::vector<uint64_t> handles;  // of the entries' kernel rules, in order
};

struct KernelTable {
  std::array<KernelChain, 3> chains;  // by chain code
  // The listing without counters: equal shapes mean nobody else changed it.
  std::string shape;

  FirewallState State() const;
};

// False with error when the listing is not in the daemon's layout.
bool DecodeTable(const nlohmann::json& listing, KernelTable& out, std::string& error);
}  // namespace corvaned
