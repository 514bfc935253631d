// The shadowing analysis as it first was: the reference for the fast one.
#pragma once
#include <cstdint>
#include <span>

#include "model/RuleShadowing.h"

namespace reference {
RuleReach AnalyseRule(uint16_t chain, std::span<const RuleEntry> rules, size_t index);
ChainAnalysis AnalyseChain(uint16_t chain, std::span<const RuleEntry> rules);
}  // namespace reference
