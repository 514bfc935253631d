// What a firewall can express, as a value: the privileged part names its
// backend's limits once at start, so the network half can refuse what would
// be refused anyway without knowing which backend it serves. The privileged
// part checks every change again, against its backend, before it commits.
#pragma once
#include <cstdint>

#include "server/backend/BackendResult.h"
#include "server/backend/Chains.h"

namespace corvaned {
enum class RuleLimits : uint8_t {
  kAnyRule = 0,  // every entry, the four policies (the memory backend)
  kKernel = 1,   // what nftables expresses (model/RuleSupport)
};

bool IsRuleLimits(uint8_t value);

BackendResult CheckRuleWithin(RuleLimits limits, ChainId chain, const RuleEntry& rule);
BackendResult CheckPolicyWithin(RuleLimits limits, ChainId chain, uint16_t policy);

// The checks a staged change makes of each operation.
class RuleCheck {
 public:
  virtual ~RuleCheck() = default;
  // kUnsupported when the firewall cannot express the rule or policy.
  virtual BackendResult ValidateRule(ChainId chain, const RuleEntry& rule) const = 0;
  virtual BackendResult ValidatePolicy(ChainId chain, uint16_t policy) const = 0;
};

class LimitsCheck : public RuleCheck {
 public:
  explicit LimitsCheck(RuleLimits limits) : m_limits(limits) {}
  RuleLimits Limits() const { return m_limits; }
  BackendResult ValidateRule(ChainId chain, const RuleEntry& rule) const override {
    return CheckRuleWithin(m_limits, chain, rule);
  }
  BackendResult ValidatePolicy(ChainId chain, uint16_t policy) const override {
    return CheckPolicyWithin(m_limits, chain, policy);
  }

 private:
  RuleLimits m_limits;
};
}  // namespace corvaned
