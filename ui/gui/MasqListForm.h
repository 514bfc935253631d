// "Masquerading registers" (template 101), the Qt window of a view's
// CMasqListDlg.
#pragma once
#include "ui/UiPrompts.h"

class MasqListForm : public IMasqListForm {
 public:
  int Run(CMasqListDlg& dlg) override;
};
