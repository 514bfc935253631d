// The firewall as plain data: three chains, each a policy and its rules. The
// daemon's backends hold it, documents and the state file store it.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "proto/RuleEntry.h"
#include "proto/Vocabulary.h"

struct ChainState {
  uint16_t policy = action::kAccept;
  std::vector<RuleEntry> rules;
  bool operator==(const ChainState&) const = default;
};

// Indexed by chain code: forward 0, input 1, output 2.
using FirewallState = std::array<ChainState, 3>;
