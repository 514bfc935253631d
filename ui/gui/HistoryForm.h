// "History" and "Compare with Gateway", the Qt windows of a document's
// CHistoryDlg and CCompareDlg, in the look of the masquerading window.
#pragma once
#include "ui/UiPrompts.h"

class HistoryForm : public IHistoryForm {
 public:
  int Run(CHistoryDlg& dlg) override;
};

class CompareForm : public ICompareForm {
 public:
  int Run(CCompareDlg& dlg) override;
};
