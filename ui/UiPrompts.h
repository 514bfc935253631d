// The modal windows that the document and the rule view open, as small
// interfaces: the desktop application installs its Qt dialogs (UiForms
// below), tests install fakes that answer at once.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proto/RuleEntry.h"

class COptionsDlg;
class CMasqListDlg;
class CTestPacketDlg;
class CHistoryDlg;
class CCompareDlg;

// The modal "Options" window. Shows the dialog's members, calls
// COptionsDlg::OnOK with what the user entered at every OK until it returns
// true; returns 1 for OK, 2 for Cancel.
class IOptionsForm {
 public:
  virtual ~IOptionsForm() = default;
  virtual int Run(COptionsDlg& dlg) = 0;
};

// The modal "Masquerading registers" window. Creates its controls, attaches
// the heading to dlg.m_heading, calls dlg.OnInitDialog with itself before it
// is shown, and returns the button that closed it.
class IMasqListForm {
 public:
  virtual ~IMasqListForm() = default;
  virtual int Run(CMasqListDlg& dlg) = 0;
};

// The modal "Test a packet" window. Shows the dialog's kept texts, calls
// CTestPacketDlg::OnOK with what the user entered at every OK until it
// passes; returns 1 for OK, 2 for Cancel.
class IPacketTestForm {
 public:
  virtual ~IPacketTestForm() = default;
  virtual int Run(CTestPacketDlg& dlg) = 0;
};

// The modal "History" window: the revisions of CHistoryDlg, the difference
// of the one selected, and "Revert to this revision...". Returns the button
// that closed it.
class IHistoryForm {
 public:
  virtual ~IHistoryForm() = default;
  virtual int Run(CHistoryDlg& dlg) = 0;
};

// The modal "Compare with Gateway" window: the lines of CCompareDlg.
class ICompareForm {
 public:
  virtual ~ICompareForm() = default;
  virtual int Run(CCompareDlg& dlg) = 0;
};

// The window of the masquerading table while it is open.
class IMasqListWindow {
 public:
  virtual ~IMasqListWindow() = default;
  virtual class IListBox& List() = 0;
  // Tab stops in dialog units, for the list and the heading alike.
  virtual void SetTabStops(const std::vector<int>& stops) = 0;
  // A line under the list, shown only when the gateway cut the listing.
  virtual void ShowCutNote(const std::string& text) = 0;
};

// The rule dialog as the view uses it.
class IRuleEditor {
 public:
  virtual ~IRuleEditor() = default;
  // Both address groups start in host-name mode (modes 0x00).
  virtual void StartNewRule() = 0;
  // True when entry has been filled from the form (OK and checks passed).
  virtual bool EditRule(RuleEntry& entry, bool change) = 0;
};


class IRuleDialogOwner;  // editor/RuleDialogOwner.h

// The windows in force that the document and the rule view open, as the
// toolkit keeps its hooks: the desktop installs its forms (InstallQtPrompts),
// tests their fakes, a ScopedHook puts the previous one back. A missing
// window answers Cancel.
struct UiForms {
  IOptionsForm* options = nullptr;
  IMasqListForm* masqList = nullptr;
  IPacketTestForm* packetTest = nullptr;
  IHistoryForm* history = nullptr;
  ICompareForm* compare = nullptr;
  std::function<std::unique_ptr<IRuleEditor>(IRuleDialogOwner&)> makeRuleEditor;
};
UiForms& CurrentUiForms();
