/*
 * Adapts the rule dialog to the view's IRuleEditor and owns it.
 */
#include "ui/RuleDialogEditor.h"

#include "editor/CAddRuleDlg.h"

namespace {
class RuleDialogEditor : public IRuleEditor {
 public:
  explicit RuleDialogEditor(std::unique_ptr<CAddRuleDlg> dlg) : m_dlg(std::move(dlg)) {}
  // Resets the two address modes and nothing else, so it has to precede EditRule when a rule is
  // added.
  void StartNewRule() override {
    m_dlg->m_srcMode = addrmode::kHostName;
    m_dlg->m_dstMode = addrmode::kHostName;
  }
  bool EditRule(RuleEntry& entry, bool change) override { return m_dlg->EditRule(entry, change); }

 private:
  std::unique_ptr<CAddRuleDlg> m_dlg;
};
}  // namespace

std::unique_ptr<IRuleEditor> WrapRuleDialog(std::unique_ptr<CAddRuleDlg> dlg) {
  return std::make_unique<RuleDialogEditor>(std::move(dlg));
}
