#include "ui/CMasqListDlg.h"

#include <string>

#include "app/Messages.h"
#include "link/CFirewallLink.h"
#include "ui/CCorvaneDoc.h"
#include "ui/CWruleView.h"
#include "ui/UiPrompts.h"

int CMasqListDlg::DoModal() {
  IMasqListForm* form = CurrentUiForms().masqList;
  const int result = form ? form->Run(*this) : 2;
  m_list = nullptr;
  return result;
}

bool CMasqListDlg::OnInitDialog(IMasqListWindow& window) {
  m_list = &window.List();
  m_list->ResetContent();
  window.SetTabStops(m_tabStops);
  m_heading.m_nMaxChars = 255;
  m_heading.SetText(LoadString(msg::kMasqHeading));
  m_heading.ShowText();
  CCorvaneDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
  // A listing that failed left the connection out of step (or closed it,
  // after a cancelled wait): the document drops it as after any failed
  // exchange, and the dialog shows what arrived.
  CFirewallLink* link = doc ? doc->GetLink() : nullptr;
  if (!link || !link->IsOpen()) return true;
  if (!link->ListMasquerading(*m_list))
    doc->ConnectionLost();
  else if (link->MasqueradingCut())
    window.ShowCutNote(FormatMessage(msg::kMasqCut, std::to_string(CFirewallLink::kMaxListEntries)));
  return true;
}
