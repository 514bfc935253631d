// A dialog's window while it is open, as the dialog's logic drives it: the
// controls by id. Edit fields and choosers are reached through their
// control objects (CMyEdit, CMyComboBox), to which the window attaches them.
#pragma once

enum class DialogResult { Ok = 1, Cancel = 2 };

class IDialogWindow {
 public:
  virtual ~IDialogWindow() = default;
  virtual void ShowControl(int id, bool show) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void SetCheck(int id, bool checked) = 0;  // radio buttons and check boxes
};
