/*
 * Lists the revisions a gateway keeps, tells what each one changed and reverts the firewall to a
 * chosen one. DoModal loads the list before it runs the form. ChangeLines and Revert take an index
 * into m_revisions and get their states through Fetch, which tells the user when a revision is
 * gone and gives up the connection when the exchange fails.
 */
#include "ui/CHistoryDlg.h"

#include "app/Toolkit.h"
#include "link/CFirewallLink.h"
#include "link/RevisionRequests.h"
#include "model/CMasqData.h"
#include "ui/CCorvaneDoc.h"
#include "ui/UiPrompts.h"

namespace {
void Say(const std::string& text) { CurrentToolkit().messages->Show(text, MsgStyle::Ok); }
}  // namespace

std::vector<std::string> DifferenceTexts(const FirewallDiff& diff) {
  std::vector<std::string> out;
  for (const DiffLine& line : DiffLines(diff)) out.push_back(std::string(1, line.mark) + ' ' + line.text);
  return out;
}

int CHistoryDlg::DoModal() {
  IHistoryForm* form = CurrentUiForms().history;
  if (!form || !Load()) return 2;
  return form->Run(*this);
}

bool CHistoryDlg::Load() {
  CFirewallLink* link = m_doc.GetLink();
  if (!link || !m_doc.IsConnected()) return false;
  if (!link->OffersHistory()) {
    Say("The gateway " + m_doc.HostOfficialName() + " keeps no revisions.");
    return false;
  }
  std::vector<RevisionInfo> kept;
  if (ListRevisions(*link, kept) != RevisionOutcome::kDone) {
    m_doc.ConnectionLost();
    return false;
  }
  // Reversed because ChangeLines takes the next index as the earlier revision. If the gateway
  // lists 5, 6, 7, index 0 is 7 and index 1 is 6. The old list stays in place when loading fails.
  m_revisions.assign(kept.rbegin(), kept.rend());
  return true;
}

std::string CHistoryDlg::RowText(const RevisionInfo& r) {
  return std::to_string(r.number) + '\t' + RevisionTimeText(r.time) + '\t' +
         (r.user.empty() ? "-" : r.user) + '\t' + r.address + '\t' + r.summary;
}

// A revision no longer kept costs only a message, and the connection goes on; out is to be used
// only after true.
bool CHistoryDlg::Fetch(uint32_t number, FirewallState& out) {
  RevisionInfo info;
  switch (FetchRevision(*m_doc.GetLink(), number, info, out)) {
    case RevisionOutcome::kDone: return true;
    case RevisionOutcome::kUnknown:
      Say("Revision " + std::to_string(number) + " is no longer kept.");
      return false;
    case RevisionOutcome::kFailed: break;
  }
  m_doc.ConnectionLost();
  return false;
}

std::vector<std::string> CHistoryDlg::ChangeLines(size_t index) {
  if (index >= m_revisions.size() || !m_doc.IsConnected()) return {};
  FirewallState before, after;
  // The last entry has no earlier revision to compare with, so its before side stays a default
  // FirewallState and is not fetched.
  const bool oldest = index + 1 == m_revisions.size();
  if (!Fetch(m_revisions[index].number, after) ||
      (!oldest && !Fetch(m_revisions[index + 1].number, before)))
    return {};
  return DifferenceTexts(DiffFirewalls(before, after));
}

// The rules are downloaded anew so that the question lists what would change from the firewall as
// it is now, not from an older copy. With no difference, nothing is asked or sent.
bool CHistoryDlg::Revert(size_t index) {
  if (index >= m_revisions.size() || !m_doc.IsConnected()) return false;
  const RevisionInfo& r = m_revisions[index];
  CMasqData* data = m_doc.GetMasqData();
  FirewallState target;
  if (!data->DownloadAll() || !Fetch(r.number, target)) return false;
  const FirewallDiff diff = DiffFirewalls(data->State(), target);
  if (diff.Empty()) {
    Say("The firewall is already as revision " + std::to_string(r.number) + ".");
    return false;
  }
  std::string question = "Revert the firewall of " + m_doc.HostOfficialName() + " to revision " +
                         std::to_string(r.number) + " of " + RevisionTimeText(r.time) +
                         "? This changes:\n";
  for (const std::string& line : DifferenceTexts(diff)) question += '\n' + line;
  if (CurrentToolkit().messages->Show(question, MsgStyle::YesNoInfoDefaultNo) != MsgButton::Yes)
    return false;
  const bool reverted = RevertToRevision(*m_doc.GetLink(), r.number);
  // Undone or refused: the link said so and the connection goes on.
  const auto outcome = m_doc.GetLink()->LastVerdict().outcome;
  if (!reverted && outcome == ChangeVerdict::Outcome::kFailed) {
    m_doc.ConnectionLost();
    return false;
  }
  // The rules are read again even when the revert was refused or undone, but the list only after
  // one that worked. Load replaces m_revisions, which r points into, so r must not be used after
  // this line.
  if (data->DownloadAll() && reverted) Load();
  return reverted;
}
