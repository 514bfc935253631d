// Stand-ins for the windows of the document, the rule view and their
// dialogs, answering at once, for headless runs against a real corvaned.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ScopedHook.h"
#include "app/Toolkit.h"
#include "link/CConnectDlg.h"
#include "link/CIdentityDlg.h"
#include "link/GatewayTrust.h"
#include "link/LinkPrompts.h"
#include "support/TestDaemon.h"
#include "controls/CMyEdit.h"
#include "support/FakeControls.h"
#include "ui/CWruleView.h"
#include "ui/UiPrompts.h"

// A chooser that keeps its items sorted, letter case ignored.
class SortedChooser : public FakeChooser {
 public:
  void AddString(const std::string& item) override;
};

class FakeRuleViewWindow : public IRuleViewWindow {
 public:
  IChooser* ChainWindow() override { return &chain; }
  IChooser* PolicyWindow() override { return &policy; }
  IEditWindow* HeadingWindow() override { return &heading; }
  IListBox& RuleListBox() override { return list; }
  void SetTabStops(const std::vector<int>& s) override { stops = s; }
  void EnableControl(int id, bool enable) override { enabled[id] = enable; }
  void SetButtonFace(int buttonId, int bitmapId) override { faces[buttonId] = bitmapId; }
  void ShowCounterColumns(bool show) override { counterColumns = show; }
  // What the user does: pick an item by its text.
  void Pick(FakeChooser& chooser, const std::string& text);

  SortedChooser chain, policy;
  FakeEditWindow heading;
  FakeListBox list;
  std::vector<int> stops;
  std::map<int, bool> enabled;
  std::map<int, int> faces;
  bool counterColumns = false;
};

class FakeHostPrompt : public IHostPrompt {
 public:
  bool AskHost(std::string& host) override;
  std::deque<std::optional<std::string>> answers;  // none: Cancel
  std::vector<std::string> shownWith;
};

class FakeIdentityPrompt : public IIdentityPrompt {
 public:
  bool AskIdentity(std::string& user, std::string& password) override;
  std::string user, password;
  bool cancel = false;
  int asked = 0;
};

// Presses OK with each scripted value until the dialog accepts one, or
// Cancel when the script runs out.
class FakeOptionsForm : public IOptionsForm {
 public:
  struct Entry {
    bool checked;
    std::string text;
  };
  int Run(COptionsDlg& dlg) override;
  std::deque<Entry> oks;
  std::vector<Entry> shown;  // what each opening showed
};

class FakeMasqListForm : public IMasqListForm, public IMasqListWindow {
 public:
  int Run(CMasqListDlg& dlg) override;
  IListBox& List() override { return list; }
  void SetTabStops(const std::vector<int>& s) override { stops = s; }
  void ShowCutNote(const std::string& text) override { cutNote = text; }
  FakeListBox list;
  FakeEditWindow heading;
  std::vector<int> stops;
  std::string cutNote;  // of the last opening
  int opened = 0;
};

class FakeRuleEditor : public IRuleEditor {
 public:
  void StartNewRule() override { ++newRules; }
  bool EditRule(RuleEntry& entry, bool change) override;
  // Each call: none cancels, else the function changes the entry.
  std::deque<std::function<void(RuleEntry&)>> edits;
  std::vector<bool> changes;  // the change flag of each call
  std::vector<RuleEntry> given;  // the entry each call started from
  int newRules = 0;
};

// A clock the test moves.
class FakeClock : public IClock {
 public:
  int64_t Now() override { return now; }
  int64_t now = 1000000;

 private:
  ScopedHook<IClock*> m_installed{CurrentToolkit().clock, this};
};

// Trusts every gateway's key, as a user who always says yes; the keys it
// was shown are kept.
class FakeTrust : public IGatewayTrust {
 public:
  bool TrustKey(const GatewayId&, const std::string& fingerprint, std::string&) override {
    shown.push_back(fingerprint);
    return true;
  }
  bool AllowClear(const GatewayId&, std::string&) override { return true; }
  bool WantTls(const GatewayId&) override { return true; }
  std::vector<std::string> shown;
};

// All of the above installed in the toolkit for a test's life.
struct UiFakes {
  // "Connect to" answers with the daemon's address, "Identification" with its user.
  void AnswerFor(const testing_support::TestDaemon& d);
  FakeHostPrompt host;
  FakeIdentityPrompt identity;
  FakeOptionsForm options;
  FakeMasqListForm masq;
  FakeTrust trust;
  FakeRuleEditor* editor = nullptr;  // the one made for the last view

 private:
  std::unique_ptr<IRuleEditor> MakeEditor();
  ScopedHook<IHostPrompt*> m_host{CurrentLinkPrompts().host, &host};
  ScopedHook<IIdentityPrompt*> m_identity{CurrentLinkPrompts().identity, &identity};
  ScopedHook<IOptionsForm*> m_options{CurrentUiForms().options, &options};
  ScopedHook<IMasqListForm*> m_masq{CurrentUiForms().masqList, &masq};
  ScopedHook<IGatewayTrust*> m_trust{CurrentLinkPrompts().trust, &trust};
  ScopedHook<std::function<std::unique_ptr<IRuleEditor>(IRuleDialogOwner&)>> m_editor{
      CurrentUiForms().makeRuleEditor, [this](IRuleDialogOwner&) { return MakeEditor(); }};
};
