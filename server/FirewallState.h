// The firewall as plain data: three chains, each a policy and its rules.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/FirewallState.h"
#include "model/RuleEntry.h"
#include "model/Vocabulary.h"
#include "server/ChainId.h"

namespace corvaned {
constexpr size_t kMaxRules = 4096;  // per chain

// The client's plain firewall data, indexed by chain code.
using ::ChainState;
using ::FirewallState;

inline ChainState& At(FirewallState& state, ChainId chain) { return state[ChainCode(chain)]; }
inline const ChainState& At(const FirewallState& state, ChainId chain) {
  return state[ChainCode(chain)];
}

// One of the four policies a chain can have.
bool IsPolicy(uint16_t value);
}  // namespace corvaned
