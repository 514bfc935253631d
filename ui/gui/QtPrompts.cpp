#include "ui/gui/QtPrompts.h"

#include <QApplication>

#include "app/gui/QtMessageBox.h"
#include "editor/gui/RuleDialogFactory.h"
#include "ui/RuleDialogEditor.h"
#include "ui/UiPrompts.h"
#include "ui/gui/ConnectForm.h"
#include "ui/gui/MasqListForm.h"
#include "ui/gui/OptionsForm.h"

void InstallQtPrompts() {
  static ConnectForm host;
  static IdentityForm identity;
  static OptionsForm options;
  static MasqListForm masq;
  static QtMessageBox messages;
  UiPrompts& p = CurrentUiPrompts();
  p.host = &host;
  p.identity = &identity;
  p.options = &options;
  p.masqList = &masq;
  p.makeRuleEditor = [](IRuleDialogOwner& owner) {
    return WrapRuleDialog(CreateRuleDialog(owner, nullptr));
  };
  CurrentToolkit().messages = &messages;
}
