/*
 * Opens the rule dialog in memory: each modal run attaches fake windows to the dialog's controls,
 * initialises the dialog and lets the next queued step play the user. The step's return value is
 * the modal result, and the windows are detached on the way out.
 */
#include "EditorFakes.h"

#include <gtest/gtest.h>
#include <unistd.h>


FakeRuleWindow::FakeRuleWindow(CAddRuleDlg& dlg) : m_dlg(dlg) {
  for (const auto* ids : {&ruledlg::kSource, &ruledlg::kDestination}) {
    std::vector<int> editIds(ids->address.begin(), ids->address.end());
    editIds.insert(editIds.end(), ids->mask.begin(), ids->mask.end());
    editIds.push_back(ids->hostNameField);
    for (int id : editIds) {
      m_edits[id] = std::make_unique<FakeEditWindow>();
      dlg.EditById(id)->Attach(m_edits[id].get());
    }
  }
  for (int id : {ruledlg::kSource.service, ruledlg::kDestination.service, ruledlg::kAction,
                 ruledlg::kProtocol}) {
    const bool editable = id == ruledlg::kSource.service || id == ruledlg::kDestination.service;
    m_combos[id] = std::make_unique<FakeComboWindow>(true, editable);
    dlg.ChooserById(id)->Attach(m_combos[id].get(), editable ? m_combos[id].get() : nullptr);
  }
  for (const char* item : CAddRuleDlg::kProtocolItems) m_combos[ruledlg::kProtocol]->AddString(item);
}

FakeRuleWindow::~FakeRuleWindow() {
  // The maps are destroyed after this body, so the fake windows still exist while the controls let
  // go of them.
  for (auto& [id, w] : m_edits) m_dlg.EditById(id)->OnWindowDestroyed();
  for (auto& [id, w] : m_combos) m_dlg.ChooserById(id)->OnWindowDestroyed();
}

DialogResult ScriptedFrame::RunModal(CAddRuleDlg& dlg) {
  ++openings;
  FakeRuleWindow window(dlg);
  dlg.OnInitDialog(window);
  if (steps.empty()) return DialogResult::Cancel;
  // Taken off the queue before it runs, so each opening uses up one step.
  Step step = std::move(steps.front());
  steps.pop_front();
  return step(window);
}

RuleEntry ConvertTcpRule() {
  RuleEntry e = RuleEntry::NewRule();
  e.src = {192, 168, 1, 0};
  e.srcMask = {255, 255, 255, 0};
  e.dst = {10, 0, 0, 1};
  e.dstMask = {255, 255, 255, 255};
  // Convert (0x0204) with protocol tcp (1).
  e.flags = 0x0204 | 1;
  e.srcPortCount = 1;
  e.dstPortCount = 1;
  // Source ports come first: 21 is the source's, 8080 the destination's.
  e.ports = {21, 8080};
  return e;
}
