// The matcher and the shadowing analysis applied to a chain's rule list.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "model/CRuleList.h"
#include "model/ChainAnalyses.h"
#include "proto/RuleEntry.h"

// The entries in chain order.
std::vector<RuleEntry> EntriesOf(const CRuleList& list);

// Draws the rows of shadowed rules grey, each with a note naming the rules
// that take its packets first; other rows stay as they are. The analysis
// comes from analyses: while it is made the rows are plain, and they turn
// grey once it is ready.
CRuleList::RowLooks ShadowRowLooks(uint16_t chain, std::shared_ptr<ChainAnalyses> analyses);
