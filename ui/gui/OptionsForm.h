// "Options" (template 139), the Qt window of a document's COptionsDlg.
#pragma once
#include "ui/UiPrompts.h"

class OptionsForm : public IOptionsForm {
 public:
  int Run(COptionsDlg& dlg) override;
};
