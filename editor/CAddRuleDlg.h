// The rule dialog: a modal form that builds a new rule or changes one. The
// object outlives its window; the window part (Qt, or a fake in tests) is
// supplied by an IRuleDialogFrame.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "editor/CRuleForm.h"
#include "editor/DialogWindow.h"
#include "editor/RuleDialogIds.h"
#include "editor/RuleDialogOwner.h"

class CAddRuleDlg;

class IRuleDialogFrame {
 public:
  virtual ~IRuleDialogFrame() = default;
  // Creates the window with its edit fields and choosers attached to dlg's
  // control objects (EditById, ChooserById), calls dlg.OnInitDialog, runs
  // it modally (radio and Advanced clicks to dlg.OnClicked, protocol
  // selection changes to dlg.OnProtocolChange), then destroys it, so the
  // control objects keep their texts. Returns OK or Cancel.
  virtual DialogResult RunModal(CAddRuleDlg& dlg) = 0;
  // Runs the advanced-options dialog over the open rule dialog.
  virtual void RunAdvanced() = 0;
};

namespace detail {
// Built before the form that refers to them.
struct RuleDialogServiceTables {
  explicit RuleDialogServiceTables(const std::vector<std::string>& paths)
      : m_srcServices(paths), m_dstServices(paths) {}
  CServiceTable m_srcServices;
  CServiceTable m_dstServices;
};
}  // namespace detail

class CAddRuleDlg : private detail::RuleDialogServiceTables, public CRuleForm {
 public:
  // Reads the services file twice (one table per chooser). owner gives the
  // chain shown and the selected policy.
  CAddRuleDlg(IRuleDialogOwner* owner, std::unique_ptr<IRuleDialogFrame> frame,
              const std::vector<std::string>& servicePaths = DefaultServicePaths());

  // Fills entry from the form after OK and passing checks; change starts
  // from entry's own values, else from a new rule's. False on Cancel (entry
  // untouched) or when a host name does not resolve (entry untouched too).
  bool EditRule(RuleEntry& entry, bool change);

  // Called by the frame.
  bool OnInitDialog(IDialogWindow& window);
  void OnClicked(int id);
  void OnProtocolChange();

  void UpdateAddressControls();
  void OnAdvanced();

  IRuleDialogOwner* Owner() const { return m_pOwner; }
  IDialogWindow* Window() const { return m_pWindow; }  // while open

  static constexpr const char* kTitle = "Add a new exception rule";
  // The protocol chooser's items, which its window is created with.
  static constexpr std::array<const char*, 4> kProtocolItems{"All protocols", "TCP", "UDP", "ICMP"};

 private:
  void UpdateGroup(const ruledlg::GroupIds& ids, uint8_t mode);
  void FillActionChooser();
  void ShowKeptServiceText(CMyComboBox& service);

  IRuleDialogOwner* m_pOwner;
  std::unique_ptr<IRuleDialogFrame> m_pFrame;
  IDialogWindow* m_pWindow = nullptr;
};
