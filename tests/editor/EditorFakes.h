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
#include "model/CMyComboBox.h"
#include "model/CMyEdit.h"
#include "support/FakeControls.h"

// A chooser window: sorted or not, with an own text when editable.
class FakeComboWindow : public IChooser, public IEditWindow {
 public:
  explicit FakeComboWindow(bool sorted = true, bool editable = true)
      : m_sorted(sorted), m_editable(editable) {}
  void ResetContent() override {
    items.clear();
    edit.clear();
    selection = -1;
  }
  void AddString(const std::string& item) override;
  void DeleteString(const std::string& item) override;
  int SelectStartingWith(const std::string& prefix) override;
  void SetCurSel(int index) override;
  int GetCurSel() const override { return selection; }
  std::string GetSelectedText() const override {
    return selection >= 0 ? items[static_cast<size_t>(selection)] : std::string();
  }
  std::string GetEditText() const override { return m_editable ? edit : GetSelectedText(); }
  std::vector<std::string> Items() const override { return items; }
  void SetText(const std::string& text) override { edit = text; }
  std::string GetText() const override { return edit; }

  // What a user does: pick an item, or type a text (no item selected).
  void Pick(const std::string& item);
  void Type(const std::string& text) {
    selection = -1;
    edit = text;
  }

  std::vector<std::string> items;
  std::string edit;
  int selection = -1;

 private:
  bool m_sorted;
  bool m_editable;
};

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

// A services file in a fresh temporary directory, removed at the end.
class TempServicesFile {
 public:
  explicit TempServicesFile(const std::string& content);
  ~TempServicesFile();
  std::string Path() const { return m_file.string(); }
  std::vector<std::string> Paths() const { return {Path()}; }

 private:
  std::filesystem::path m_dir, m_file;
};

// A small services file used by the dialog tests.
extern const char* const kTestServices;

// A rule to change: convert, tcp, 192.168.1.0/24 port ftp (21) to host
// 10.0.0.1 port 8080, which the services file does not name.
RuleEntry ConvertTcpRule();
