// The rule view: shows one chain of the document's host (chain chooser,
// policy, heading, rule list) and turns its buttons into server operations.
// The window side (Qt, or a test's fakes) implements IRuleViewWindow and
// forwards the control notifications to the handlers below.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Toolkit.h"
#include "editor/RuleDialogOwner.h"
#include "controls/CMyComboBox.h"
#include "controls/CMyEdit.h"
#include "model/ChainAnalyses.h"
#include "model/HostDocument.h"
#include "ui/CTestPacketDlg.h"

class CCorvaneDoc;
class CMasqListDlg;
class IRuleEditor;

namespace viewid {
constexpr int kForm = 102;
constexpr int kPolicy = 1003, kChain = 1004, kMasq = 1005, kChange = 1018, kList = 1019,
              kHeading = 1022, kAdd = 1046, kDelete = 1047;
constexpr int kFaceAdd = 162, kFaceChange = 146, kFaceDelete = 163, kFaceMasq = 165;
}  // namespace viewid

// The controls of template 102 as the view logic needs them.
class IRuleViewWindow {
 public:
  virtual ~IRuleViewWindow() = default;
  virtual IChooser* ChainWindow() = 0;     // 1004
  virtual IChooser* PolicyWindow() = 0;    // 1003
  virtual IEditWindow* HeadingWindow() = 0;  // 1022
  virtual IListBox& RuleListBox() = 0;     // 1019
  // Tab stops in dialog units, for the rule list and the heading.
  virtual void SetTabStops(const std::vector<int>& stops) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void SetButtonFace(int buttonId, int bitmapId) = 0;
  // Makes room for the packets and bytes columns, or takes it back.
  virtual void ShowCounterColumns(bool show) = 0;
};

class CWruleView : public IRuleView, public IRuleDialogOwner {
 public:
  CWruleView(CCorvaneDoc* doc, IRuleViewWindow* window);
  ~CWruleView() override;
  CWruleView(const CWruleView&) = delete;
  CWruleView& operator=(const CWruleView&) = delete;

  CCorvaneDoc* GetDocument() const { return m_pDoc; }

  // Framework hooks.
  void OnInitialUpdate();
  void OnActivateView(bool activate);

  // For the document.
  void EnableControls(bool enable);
  // View > Counters changed: columns, heading and lines follow it.
  void OnCountersChanged();
  // Where the packets and bytes columns end (dialog units), and their titles.
  static constexpr int kCounterTabStops[] = {410, 460};
  static constexpr const char* kCounterTitles = "\tPackets\tBytes";
  void ClearDisplay();

  // Notifications.
  void OnChainChange();
  void OnPolicyChange();
  void OnAddRule();
  void OnDeleteRule();
  void OnChangeRule();
  void OnSelChange();
  void OnDblClk();
  void OnMasquerading();
  // Asks for a packet, selects the rule of the shown chain that it meets and
  // tells the action.
  void OnTestPacket();
  // A change the link did not report done: refreshed when the gateway undid
  // it or did not make it, the connection lost otherwise.
  void ChangeFailed();

  // IRuleDialogOwner
  uint16_t ShownChain() const override { return m_nChain; }
  std::string GetPolicyText() const override;

  // IRuleView
  IListBox* RuleListBox() override { return m_list; }
  CRuleList* CurrentRuleList() const override { return m_pRuleList; }
  // Rules that earlier ones shadow are drawn grey in every list shown.
  void SetCurrentRuleList(CRuleList* list) override;

  std::unique_ptr<IRuleEditor> m_pRuleDlg;
  std::unique_ptr<CMasqListDlg> m_pMasqListDlg;
  CTestPacketDlg m_testPacketDlg;
  std::vector<int> m_nTabStops{60, 120, 160, 220, 280, 320, 365};
  uint16_t m_nChain = 0;
  CMyEdit m_heading;
  IListBox* m_list = nullptr;
  CMyComboBox m_policyCombo;
  CMyComboBox m_chainCombo;
  CRuleList* m_pRuleList = nullptr;

 private:
  bool LoggedIn() const;
  // Tab stops and heading text, with the counters' columns when shown.
  void SetColumns();

  CCorvaneDoc* m_pDoc;
  IRuleViewWindow* m_pWindow;
  // The grey rows' analyses, shared with the looks of the lists shown.
  std::shared_ptr<ChainAnalyses> m_analyses;
};
