// The gateway's live firewall as the daemon sees it. Every call is atomic
// with respect to every other; a kernel-backed implementation can follow the
// in-memory one.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/MasqLine.h"
#include "model/RuleEntry.h"
#include "model/Vocabulary.h"

namespace corvaned {
struct ChainState {
  uint16_t policy = action::kAccept;
  std::vector<RuleEntry> rules;
  bool operator==(const ChainState&) const = default;
};

// Indexed by chain code: forward 0, input 1, output 2.
using FirewallState = std::array<ChainState, 3>;

// One masqueraded connection, in the client's own record and wire form.
using ::MasqEntry;

inline bool IsChain(unsigned code) { return code <= 2; }
bool IsPolicy(uint16_t value);

class FirewallBackend {
 public:
  static constexpr size_t kMaxRules = 4096;  // per chain

  virtual ~FirewallBackend() = default;
  virtual ChainState Chain(uint16_t chain) const = 0;
  virtual FirewallState Snapshot() const = 0;
  // False when the chain is full.
  virtual bool AppendRule(uint16_t chain, const RuleEntry& rule, size_t& count) = 0;
  // position counts from 1; false when there is no such rule.
  virtual bool DeleteRule(uint16_t chain, size_t position, size_t& count) = 0;
  virtual void SetPolicy(uint16_t chain, uint16_t policy) = 0;
  virtual void ClearChain(uint16_t chain) = 0;
  virtual std::vector<MasqEntry> Masquerading() const = 0;
};
}  // namespace corvaned
