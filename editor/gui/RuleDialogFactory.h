// The rule dialog with its Qt window part, for the rule view.
#pragma once
#include <memory>

#include "editor/CAddRuleDlg.h"

class QWidget;

// The view keeps the result for its whole life and calls
// dlg->EditRule(entry, change) for Add Rule, Change Rule and double clicks.
// The dialog window opens over parent (may be null).
std::unique_ptr<CAddRuleDlg> CreateRuleDialog(IRuleDialogOwner& owner, QWidget* parent);
