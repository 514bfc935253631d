/*
 * Copies a rule list's entries and turns their shadowing analysis into row looks. If the analysis
 * is not ready, rows stay plain and a callback redraws the looks later.
 */
#include "model/RuleListAnalysis.h"

#include "app/Toolkit.h"
#include "model/PacketText.h"
#include "model/RuleShadowing.h"

std::vector<RuleEntry> EntriesOf(const CRuleList& list) {
  std::vector<RuleEntry> out;
  out.reserve(list.Count());
  for (const auto& e : list) out.push_back(*e);
  return out;
}

CRuleList::RowLooks ShadowRowLooks(uint16_t chain, std::shared_ptr<ChainAnalyses> analyses) {
  return [chain, analyses = std::move(analyses)](const CRuleList& list) {
    const std::vector<RuleEntry> rules = EntriesOf(list);
    std::vector<RowLook> looks(rules.size());
    const auto ready = [&list, alive = list.Lifetime()] {
      // The callback may run after the list is gone; the lifetime token is tested before the
      // reference is used.
      if (alive.lock()) list.RedrawLooks();
    };
    if (const auto analysis = analyses->Find(chain, rules, ready))
      for (const ShadowFinding& f : analysis->shadowed) looks[f.rule] = {true, ShadowNote(f, rules)};
    return looks;
  };
}
