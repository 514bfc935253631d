/*
 * Judges a rule or a chain policy against the given limits and answers kUnsupported with the
 * reason when it does not fit. Under kKernel the reason comes from the RuleSupport checks;
 * otherwise every rule passes and only the policy must be a known one.
 */
#include "server/backend/RuleCheck.h"

#include "proto/RuleSupport.h"

namespace corvaned {
// Holds while kKernel is the highest enumerator: 1 passes, 2 does not.
bool IsRuleLimits(uint8_t value) { return value <= static_cast<uint8_t>(RuleLimits::kKernel); }

BackendResult CheckRuleWithin(RuleLimits limits, ChainId chain, const RuleEntry& rule) {
  if (limits == RuleLimits::kKernel)
    if (auto why = KernelUnsupportedReason(ChainCode(chain), rule))
      return BackendResult::Fail(BackendStatus::kUnsupported, *why);
  return BackendResult::Ok();
}

BackendResult CheckPolicyWithin(RuleLimits limits, ChainId chain, uint16_t policy) {
  if (limits == RuleLimits::kKernel) {
    if (auto why = KernelPolicyUnsupportedReason(ChainCode(chain), policy))
      return BackendResult::Fail(BackendStatus::kUnsupported, *why);
  } else if (!IsPolicy(policy)) {
    return BackendResult::Fail(BackendStatus::kUnsupported,
                               "unknown policy " + std::to_string(policy));
  }
  return BackendResult::Ok();
}
}  // namespace corvaned
