// The rule dialog (CAddRuleDlg) as the rule view uses it.
#pragma once
#include <memory>

#include "ui/UiPrompts.h"

class CAddRuleDlg;

std::unique_ptr<IRuleEditor> WrapRuleDialog(std::unique_ptr<CAddRuleDlg> dlg);
