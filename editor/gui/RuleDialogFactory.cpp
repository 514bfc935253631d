/*
 * Pairs the rule dialog's logic with the Qt frame that opens its windows.
 */
#include "editor/gui/RuleDialogFactory.h"

#include "editor/gui/RuleDialogWindow.h"

std::unique_ptr<CAddRuleDlg> CreateRuleDialog(IRuleDialogOwner& owner, QWidget* parent) {
  return std::make_unique<CAddRuleDlg>(&owner, std::make_unique<QtRuleDialogFrame>(parent));
}
