// "Test a packet" (template 152), the Qt window of a rule view's
// CTestPacketDlg.
#pragma once
#include "ui/UiPrompts.h"

class PacketTestForm : public IPacketTestForm {
 public:
  int Run(CTestPacketDlg& dlg) override;
};
