/*
 * Answers dialogs from scripts a test fills beforehand and records what they were given. The host
 * prompt, options form and rule editor consume a queue from the front and cancel once it is empty;
 * the identity prompt repeats one answer unless its cancel flag is set. Recording comes before
 * answering, so it holds the values each dialog opened with.
 */
#include "UiFakes.h"

#include <algorithm>
#include <cctype>

#include "ui/CMasqListDlg.h"
#include "ui/COptionsDlg.h"

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

void SortedChooser::AddString(const std::string& item) {
  const auto at = std::find_if(items.begin(), items.end(),
                               [&](const std::string& s) { return Lower(s) > Lower(item); });
  const int index = static_cast<int>(at - items.begin());
  items.insert(at, item);
  // An insertion at or before the selected item shifts it down, so the selection follows: with
  // item 2 selected, inserting at 1 makes it 3. No selection, -1, stays -1.
  if (selection >= index) ++selection;
}

void FakeRuleViewWindow::Pick(FakeChooser& chooser, const std::string& text) {
  const auto it = std::find(chooser.items.begin(), chooser.items.end(), text);
  chooser.selection = it == chooser.items.end() ? -1 : static_cast<int>(it - chooser.items.begin());
}

bool FakeHostPrompt::AskHost(std::string& host) {
  shownWith.push_back(host);
  if (answers.empty() || !answers.front()) {
    if (!answers.empty()) answers.pop_front();
    return false;
  }
  host = *answers.front();
  answers.pop_front();
  return true;
}

bool FakeIdentityPrompt::AskIdentity(std::string& u, std::string& p) {
  ++asked;
  if (cancel) return false;
  u = user;
  p = password;
  return true;
}

int FakeOptionsForm::Run(COptionsDlg& dlg) {
  shown.push_back({dlg.m_bResolveNames, dlg.IntervalText()});
  while (!oks.empty()) {
    const Entry e = oks.front();
    oks.pop_front();
    if (dlg.OnOK(e.checked, e.text)) return 1;
  }
  return 2;
}

int FakeMasqListForm::Run(CMasqListDlg& dlg) {
  ++opened;
  cutNote.clear();
  dlg.m_heading.Attach(&heading);
  dlg.OnInitDialog(*this);
  dlg.m_heading.OnWindowDestroyed();
  dlg.m_heading.Attach(nullptr);
  return 1;
}

bool FakeRuleEditor::EditRule(RuleEntry& entry, bool change) {
  changes.push_back(change);
  given.push_back(entry);
  if (edits.empty()) return false;
  auto edit = edits.front();
  edits.pop_front();
  if (!edit) return false;
  edit(entry);
  return true;
}

// The caller owns the editor; the raw pointer kept here is valid only while that owner keeps it
// alive.
std::unique_ptr<IRuleEditor> UiFakes::MakeEditor() {
  auto e = std::make_unique<FakeRuleEditor>();
  editor = e.get();
  return e;
}

void UiFakes::AnswerFor(const testing_support::TestDaemon& d) {
  // Replaces the whole script with one answer, so a second question for a host is cancelled.
  host.answers = {d.Address()};
  identity.user = d.User();
  identity.password = d.Password();
}
