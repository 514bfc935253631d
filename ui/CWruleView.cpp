/*
 * Connects the controls of the rule view with the document's host state and its link.
 * OnInitialUpdate must run first: it attaches the controls, lends the list box and policy chooser
 * to the host state, has the document connect and load, and then shows the forward chain.
 * Afterwards m_nChain and m_pRuleList say what the handlers act on. A handler that changes the
 * firewall sends the change over the link and then has the document refresh, or updates the local
 * policy, while a change that did not go through is sorted out by the link's last verdict.
 */
#include "ui/CWruleView.h"

#include "app/Messages.h"
#include "link/CFirewallLink.h"
#include "link/CIdentityDlg.h"
#include "proto/Packet.h"
#include "model/CMasqData.h"
#include "model/CRuleList.h"
#include "model/RuleListAnalysis.h"
#include "model/RuleMatcher.h"
#include "proto/Vocabulary.h"
#include "ui/CCorvaneDoc.h"
#include "ui/CMasqListDlg.h"
#include "ui/UiPrompts.h"

CWruleView::CWruleView(CCorvaneDoc* doc, IRuleViewWindow* window)
    : m_pMasqListDlg(std::make_unique<CMasqListDlg>(this)),
      m_pDoc(doc),
      m_pWindow(window),
      m_analyses(std::make_shared<ChainAnalyses>(CurrentToolkit().post)) {
  // The factory is optional. Without an editor m_pRuleDlg stays null, and adding or changing a
  // rule does nothing.
  if (CurrentUiForms().makeRuleEditor) m_pRuleDlg = CurrentUiForms().makeRuleEditor(*this);
}

// The host state holds plain pointers to this view's controls, so they are taken back before the
// members go. The policy pointer is cleared only if it still names this view's chooser.
CWruleView::~CWruleView() {
  if (m_pDoc) m_pDoc->DetachView(this);
  if (m_pDoc && m_pDoc->GetMasqData()) {
    if (m_pDoc->GetMasqData()->m_pPolicyCombo == &m_policyCombo)
      m_pDoc->GetMasqData()->m_pPolicyCombo = nullptr;
    m_pDoc->GetMasqData()->SetListBox(nullptr);
  }
}

bool CWruleView::LoggedIn() const { return m_pDoc && m_pDoc->IsLoggedIn(); }

void CWruleView::OnInitialUpdate() {
  m_chainCombo.Attach(m_pWindow->ChainWindow());
  m_policyCombo.Attach(m_pWindow->PolicyWindow());
  m_heading.Attach(m_pWindow->HeadingWindow());
  m_heading.m_nMaxChars = 255;
  m_list = &m_pWindow->RuleListBox();
  m_pDoc->AttachView(this);

  m_chainCombo.ResetContent();
  m_chainCombo.AddString(LoadString(msg::kInput));
  m_chainCombo.AddString(LoadString(msg::kOutput));
  m_chainCombo.AddString(LoadString(msg::kForward));

  m_policyCombo.ResetContent();
  m_policyCombo.AddString(LoadString(msg::kAccept));
  m_policyCombo.AddString(LoadString(msg::kConvert));
  m_policyCombo.AddString(LoadString(msg::kReject));
  m_policyCombo.AddString(LoadString(msg::kBlock));
  m_pDoc->GetMasqData()->m_pPolicyCombo = &m_policyCombo;

  m_list->ResetContent();
  SetColumns();
  m_pDoc->GetMasqData()->SetListBox(m_list);

  m_pWindow->SetButtonFace(viewid::kAdd, viewid::kFaceAdd);
  m_pWindow->SetButtonFace(viewid::kChange, viewid::kFaceChange);
  m_pWindow->SetButtonFace(viewid::kDelete, viewid::kFaceDelete);
  m_pWindow->SetButtonFace(viewid::kMasq, viewid::kFaceMasq);

  // Comes after the attaching above, so that the host state already has its list box and policy
  // chooser when the load starts.
  m_pDoc->ConnectAndLoad();

  m_chainCombo.SelectStartingWith(LoadString(msg::kForward));
  // Called directly to set m_nChain and the current list for the selection just made.
  OnChainChange();
}

void CWruleView::SetColumns() {
  const bool counters = m_pDoc->ShowCounters();
  m_pWindow->ShowCounterColumns(counters);
  // A copy, so that m_nTabStops keeps the plain layout: with counters the stops run 60 to 365 and
  // then 410 and 460, without them they end at 365.
  std::vector<int> stops = m_nTabStops;
  std::string heading = LoadString(msg::kRuleHeading);
  if (counters) {
    stops.insert(stops.end(), std::begin(kCounterTabStops), std::end(kCounterTabStops));
    heading += kCounterTitles;
  }
  m_pWindow->SetTabStops(stops);
  // Sets the text only; showing it is left to the callers or to the next activation.
  m_heading.SetText(heading);
}

void CWruleView::OnCountersChanged() {
  SetColumns();
  m_heading.ShowText();
  if (m_pRuleList && LoggedIn()) m_pRuleList->Redraw();
}

void CWruleView::OnActivateView(bool activate) {
  if (activate && LoggedIn()) EnableControls(true);
  m_heading.ShowText();
}

// Clears the display before disabling. The chain chooser is not among these controls, so it is
// left as it is.
void CWruleView::EnableControls(bool enable) {
  if (!enable) ClearDisplay();
  for (int id : {viewid::kPolicy, viewid::kList, viewid::kAdd, viewid::kDelete, viewid::kChange,
                 viewid::kMasq})
    m_pWindow->EnableControl(id, enable);
}

void CWruleView::ClearDisplay() {
  // Logged out, the list and the policy selection are left untouched.
  if (!LoggedIn()) return;
  if (m_list) m_list->ResetContent();
  m_policyCombo.SetCurSel(-1);
}

void CWruleView::OnChainChange() {
  m_nChain = ChainFromName(m_chainCombo.GetSelectedText());
  SetCurrentRuleList(m_pDoc->GetMasqData()->GetRuleList(m_nChain));
  const std::string convert = LoadString(msg::kConvert);
  // Removed first and added back only for the forward chain, so choosing forward twice in a row
  // does not list it twice.
  m_policyCombo.DeleteString(convert);
  if (m_nChain == chain::kForward) m_policyCombo.AddString(convert);
  if (LoggedIn()) m_pDoc->Refresh();
}

void CWruleView::OnPolicyChange() {
  const uint16_t policy = ActionFromName(m_policyCombo.GetSelectedText());
  CMasqData* data = m_pDoc->GetMasqData();
  // Outside the forward chain, a policy other than accept needs a Yes. Any other answer puts the
  // chooser back to the policy the host state holds, and nothing is sent.
  if (m_nChain != chain::kForward && policy != action::kAccept) {
    if (ReportError(msg::kChangePolicy, ChainName(m_nChain), MsgStyle::YesNoInfoDefaultNo) !=
        MsgButton::Yes) {
      m_policyCombo.SelectStartingWith(ActionName(data->GetPolicy(m_nChain)));
      return;
    }
  }
  // The host state takes the new policy only once the gateway has accepted it.
  if (m_pDoc->GetLink()->Transact(
          MakeRequest(kind::kSetPolicy, static_cast<uint8_t>(m_nChain), policy)))
    data->SetPolicy(m_nChain, policy);
  else
    ChangeFailed();
}

void CWruleView::OnAddRule() {
  if (!m_pRuleDlg) return;
  RuleEntry entry{};
  m_pRuleDlg->StartNewRule();
  // A cancelled edit ends here, before anything is sent.
  if (!m_pRuleDlg->EditRule(entry, false)) return;
  uint8_t wire[RuleEntry::kWireSize];
  entry.ToWire(wire);
  if (m_pDoc->GetLink()->Transact(MakeRequest(kind::kAddRule, static_cast<uint8_t>(m_nChain), 0,
                                              wire, sizeof wire)))
    m_pDoc->Refresh();
  else
    ChangeFailed();
}

void CWruleView::OnDeleteRule() {
  if (!m_pRuleList || !m_pRuleList->HasSelection()) {
    ReportError(msg::kSelectRule);
    return;
  }
  // The selection counts from 0 and the link from 1: a selection of 4 deletes rule 5.
  const unsigned number = static_cast<unsigned>(m_pRuleList->m_nSelection) + 1;
  switch (m_pDoc->GetLink()->DeleteRule(static_cast<uint8_t>(m_nChain), number)) {
    case DeleteOutcome::kDeleted:
      // After the deletion the old index would name the following rule, or none, so it is dropped
      // before the list is loaded again.
      m_pRuleList->m_nSelection = -1;
      m_pDoc->Refresh();
      break;
    case DeleteOutcome::kFailed:
      ChangeFailed();
      break;
    case DeleteOutcome::kNotSent:  // told already; the connection is intact
      break;
  }
}

void CWruleView::OnChangeRule() {
  if (!m_pRuleList || !m_pRuleList->HasSelection()) {
    ReportError(msg::kSelectRule);
    return;
  }
  RuleEntry* entry = m_pRuleList->GetSelected();
  if (!entry || !m_pRuleDlg) return;
  if (!m_pRuleDlg->EditRule(*entry, true)) return;
  // A change has no request of its own here: the entry is replaced in the local list and the whole
  // chain is uploaded from it. The refresh also follows an upload that did not succeed, provided
  // the connection goes on, so the view returns to what the gateway holds.
  m_pRuleList->ReplaceAt(static_cast<uint16_t>(m_pRuleList->m_nSelection), *entry);
  if (m_pDoc->GetMasqData()->UploadChain(m_nChain, *m_pRuleList) ||
      m_pDoc->GetLink()->LastVerdict().outcome != ChangeVerdict::Outcome::kFailed)
    m_pDoc->Refresh();
}

void CWruleView::ChangeFailed() {
  // The gateway undid the change or did not make it (the link has said so):
  // the view shows at once what it holds, on the connection that goes on.
  if (m_pDoc->GetLink()->LastVerdict().outcome != ChangeVerdict::Outcome::kFailed)
    m_pDoc->Refresh();
  else
    m_pDoc->ConnectionLost();
}

void CWruleView::OnSelChange() {
  if (m_pRuleList && m_list) m_pRuleList->m_nSelection = static_cast<int16_t>(m_list->GetCurSel());
}

void CWruleView::OnDblClk() { OnChangeRule(); }

void CWruleView::OnMasquerading() { m_pMasqListDlg->DoModal(); }

void CWruleView::OnTestPacket() {
  CMasqData* data = m_pDoc->GetMasqData();
  CRuleList* list = data->GetRuleList(m_nChain);
  // The packet is read only after an OK, since a cancelled dialog may still hold an earlier one.
  if (!list || !m_testPacketDlg.DoModal()) return;
  // Judged here against the rules and policy already loaded; this handler sends no request.
  const std::vector<RuleEntry> rules = EntriesOf(*list);
  const MatchResult m =
      MatchPacket(m_nChain, rules, data->GetPolicy(m_nChain), m_testPacketDlg.m_packet);
  // The rule met (or the one that cannot be judged) becomes the selection;
  // when the policy applies no rule is selected.
  list->m_nSelection = m.rule ? static_cast<int16_t>(*m.rule) : int16_t{-1};
  // The row is highlighted only if the tested list is the one on display.
  if (m_list && list == m_pRuleList) m_list->SetCurSel(list->m_nSelection);
  ReportMatch(m);
}

// Null is allowed and leaves no current list. The chain of a list is found by comparing pointers,
// not taken from m_nChain, so the shadowing is worked out for the chain the list belongs to.
void CWruleView::SetCurrentRuleList(CRuleList* list) {
  m_pRuleList = list;
  if (!list) return;
  // The host state points this at lists of any chain it loads.
  for (uint16_t c : chain::kOrder)
    if (m_pDoc->GetMasqData()->GetRuleList(c) == list) list->SetRowLooks(ShadowRowLooks(c, m_analyses));
}

std::string CWruleView::GetPolicyText() const { return m_policyCombo.GetSelectedText(); }
