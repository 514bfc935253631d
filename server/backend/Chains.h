// The three chains as a validated type, so a code from the wire is checked
// once and can never index past the firewall afterwards, and the daemon's
// limits on what a chain holds.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "proto/FirewallState.h"
#include "proto/RuleEntry.h"
#include "proto/Vocabulary.h"

namespace corvaned {
enum class ChainId : uint8_t { kForward = 0, kInput = 1, kOutput = 2 };  // wire codes

constexpr std::array<ChainId, 3> kAllChains = {ChainId::kForward, ChainId::kInput,
                                               ChainId::kOutput};

constexpr std::optional<ChainId> ChainFromCode(unsigned code) {
  if (code > 2) return std::nullopt;
  return static_cast<ChainId>(code);
}
constexpr uint8_t ChainCode(ChainId chain) { return static_cast<uint8_t>(chain); }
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
