// The daemon's table read back from a kernel listing: the entries from their
// comments with the kernel's live counters, and the handles needed to delete
// one rule.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "proto/GatewayStatus.h"
#include "server/backend/Chains.h"

namespace corvaned {
struct KernelChain {
  ChainState state;
  std::vector<uint64_t> handles;  // of the entries' kernel rules, in order
};

struct KernelTable {
  std::array<KernelChain, 3> chains;  // by chain code
  // The listing without counters: every table, chain (hook, priority,
  // policy) and rule with its expressions. Equal shapes mean nobody else
  // changed the table.
  nlohmann::json shape = nlohmann::json::array();

  FirewallState State() const;
};

// False with error when the listing is not in the daemon's layout.
bool DecodeTable(const nlohmann::json& listing, KernelTable& out, std::string& error);

// The base chains of other tables on the hooks the daemon's chains use
// (input, output, forward, postrouting), from a listing of every chain.
std::vector<OtherFilter> OtherFiltersOf(const nlohmann::json& chains);

// Appends the items of another table's listing (the ip6 table) to a shape.
void AppendShape(const nlohmann::json& listing, nlohmann::json& shape);

// What differs between two shapes, for a log line: "chain sneak added; rules
// of forward changed".
std::string DescribeChange(const nlohmann::json& before, const nlohmann::json& after);
}  // namespace corvaned
