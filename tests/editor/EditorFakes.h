// In-memory windows for the kept-text controls and the rule dialog, so the
// dialog's whole flow runs without a window toolkit.
#pragma once
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Toolkit.h"
#include "editor/CAddRuleDlg.h"
#include "controls/CMyComboBox.h"
#include "controls/CMyEdit.h"
#include "support/FakeControls.h"
#include "support/TempServicesFile.h"

// The rule dialog's window while open: control states by id, and fake
// windows attached to the dialog's control objects.
class FakeRuleWindow : public IDialogWindow {
 public:
  explicit FakeRuleWindow(CAddRuleDlg& dlg);
  ~FakeRuleWindow() override;  // the windows go: control objects keep texts

  void ShowControl(int id, bool show) override { shown[id] = show; }
  void EnableControl(int id, bool enable) override { enabled[id] = enable; }
  void SetCheck(int id, bool c) override { checked[id] = c; }

  bool Shown(int id) const { return shown.count(id) ? shown.at(id) : true; }
  bool Enabled(int id) const { return enabled.count(id) ? enabled.at(id) : true; }
  bool Checked(int id) const { return checked.count(id) && checked.at(id); }

  FakeEditWindow& Edit(int id) { return *m_edits.at(id); }
  FakeComboWindow& Combo(int id) { return *m_combos.at(id); }
  // A click on a radio or Advanced.
  void Click(int id) { m_dlg.OnClicked(id); }
  void PickProtocol(const std::string& item) {
    Combo(ruledlg::kProtocol).Pick(item);
    m_dlg.OnProtocolChange();
  }

  std::map<int, bool> shown, enabled, checked;

 private:
  CAddRuleDlg& m_dlg;
  std::map<int, std::unique_ptr<FakeEditWindow>> m_edits;
  std::map<int, std::unique_ptr<FakeComboWindow>> m_combos;
};

// Runs each opening with the next scripted step; Cancel when none is left.
class ScriptedFrame : public IRuleDialogFrame {
 public:
  using Step = std::function<DialogResult(FakeRuleWindow&)>;
  DialogResult RunModal(CAddRuleDlg& dlg) override;
  void RunAdvanced() override { ++advancedRuns; }

  std::deque<Step> steps;
  int openings = 0;
  int advancedRuns = 0;
};

class FakeOwner : public IRuleDialogOwner {
 public:
  uint16_t ShownChain() const override { return chain; }
  std::string GetPolicyText() const override { return policy; }
  uint16_t chain = 0;
  std::string policy = "accept";
};

// A rule to change: convert, tcp, 192.168.1.0/24 port ftp (21) to host
// 10.0.0.1 port 8080, which the services file does not name.
RuleEntry ConvertTcpRule();
