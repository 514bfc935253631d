/*
 * Ties one gateway connection, the firewall state read over it and a file on disk to a slot in the
 * document table. OnNewDocument builds the link, the dialogs and the data that most other methods
 * rely on, and ReleaseParts takes them down. Connecting runs through the connect dialog, the login
 * and the notice about other filters before rules are loaded or uploaded; a failure after the
 * connect step ends in ConnectionLost. m_timeLastRefresh drives the periodic refresh, and zero
 * switches it off.
 */
#include "link/LinkPrompts.h"
#include "ui/CCorvaneDoc.h"

#include <vector>

#include "app/DocumentTable.h"
#include "app/Messages.h"
#include "app/ViewSettings.h"
#include "base/FileIO.h"
#include "link/CConnectDlg.h"
#include "link/CFirewallLink.h"
#include "link/CIdentityDlg.h"
#include "proto/Packet.h"
#include "proto/Archive.h"
#include "model/CMasqData.h"
#include "proto/CvnCodec.h"
#include "ui/AppDocuments.h"
#include "ui/CCompareDlg.h"
#include "ui/CHistoryDlg.h"
#include "ui/CWruleView.h"
#include "ui/UiPrompts.h"

namespace {
int64_t Now() { return CurrentToolkit().clock->Now(); }
}  // namespace

// "C:\fw\gw.cvn" gives "gw.cvn"; a path without a separator comes back whole, and one that ends in
// a separator gives an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

CCorvaneDoc::CCorvaneDoc(DocumentTable* table)
    : m_pTable(table ? table : &AppDocumentTable()) {}

CCorvaneDoc::~CCorvaneDoc() { ReleaseParts(); }

IChainServer* CCorvaneDoc::GetChainServer() { return m_pLink.get(); }

// May run more than once: m_bRegistered keeps the slot from being given back twice, and resetting
// an empty pointer does nothing. The link goes last, so it outlives the data and the dialogs.
void CCorvaneDoc::ReleaseParts() {
  if (m_bRegistered) {
    m_pTable->UnregisterDocument(m_nSlot);
    m_bRegistered = false;
  }
  m_pMasqData.reset();
  m_pIdentityDlg.reset();
  m_pConnectDlg.reset();
  m_pLink.reset();
}

// Releases what an earlier document left before building anew, so the same object can be used
// again. The preferences are not reset: m_dlgOptions lives as long as the object, and the refresh
// interval is taken from it.
bool CCorvaneDoc::OnNewDocument() {
  ReleaseParts();
  m_pView = nullptr;
  m_pHost.reset();
  m_bLost = false;
  m_bClosing = false;
  m_bUpload = false;
  m_timeLastRefresh = 0;
  m_strPathName.clear();
  m_pConnectDlg = std::make_unique<CConnectDlg>(this);
  m_pConnectDlg->SetPrompt(CurrentLinkPrompts().host);
  m_pIdentityDlg = std::make_unique<CIdentityDlg>(this);
  m_pIdentityDlg->SetPrompt(CurrentLinkPrompts().identity);
  m_pLink = std::make_unique<CFirewallLink>();
  m_pLink->SetDocument(this);
  m_nSlot = m_pTable->RegisterDocument(this);
  m_bRegistered = true;
  m_pMasqData = std::make_unique<CMasqData>(this);
  SetTitle(LoadString(msg::kUnconnected));
  m_nRefreshInterval = static_cast<int32_t>(m_dlgOptions.GetInterval());
  return true;
}

// The typed host name comes before the official one. A host "fw/lan" gives "fw_lan.cvn".
std::string CCorvaneDoc::SuggestedFileName() const {
  if (!m_strPathName.empty()) return m_strPathName;
  std::string host = HostName();
  if (host.empty() && m_pHost) host = m_pHost->officialName;
  if (host.empty()) return {};
  // A name, never a path somewhere else.
  for (char& c : host)
    if (c == '/' || c == '\\') c = '_';
  return host + ".cvn";
}

bool CCorvaneDoc::ShowCounters() const { return AppViewSettings().counters; }

// The parts are built first because reading the file fills the connect dialog and the data. No
// connection is made here: the user's answer is only kept in m_bUpload, which ConnectAndLoad
// reads. The path is set last, so a failed open leaves none behind.
bool CCorvaneDoc::OnOpenDocument(const std::string& path) {
  if (!OnNewDocument()) return false;
  std::vector<uint8_t> bytes;
  std::string why;
  if (ReadWholeFile(path, bytes, why) != FileRead::kOk) {
    ReportError(msg::kFailedToOpen);
    ReleaseParts();  // an unopened document keeps no slot in the table
    return false;
  }
  ArchiveReader ar(bytes);
  if (!Serialize(ar, path) || m_bLost) {
    ReleaseParts();
    return false;
  }
  const std::string host = m_pConnectDlg->m_strHost;
  switch (ReportError(msg::kUpdateFromFile, host, MsgStyle::YesNoCancelQuestion)) {
    case MsgButton::Yes:
      m_bUpload = true;
      break;
    case MsgButton::No:
      m_bUpload = false;
      break;
    default:
      // Any answer but Yes or No keeps the rules read from the file but forgets the stored host,
      // so HostName() is empty afterwards.
      m_bUpload = true;
      m_pConnectDlg->m_strHost.clear();
      break;
  }
  SetPathName(path);
  return true;
}

void CCorvaneDoc::Serialize(ArchiveWriter& ar) {
  WriteCvn(ar, m_pConnectDlg->m_strHost, m_pMasqData->State());
}

// The host and rules go into the document only after the whole file was read with kOk, so a bad
// file changes neither.
bool CCorvaneDoc::Serialize(ArchiveReader& ar, const std::string& path) {
  std::string host;
  FirewallState state;
  switch (ReadCvn(ar, host, state).status) {
    case CvnStatus::kOk:
      m_pConnectDlg->m_strHost = host;
      m_pMasqData->Append(state);
      return true;
    case CvnStatus::kWrongSignature:
      ReportError(msg::kIncorrectData, FileNameOf(path), MsgStyle::OkStop);
      m_bLost = true;
      return false;
    default:
      ReportError(msg::kUnexpectedFormat);
      return false;
  }
}

bool CCorvaneDoc::OnSaveDocument(const std::string& path) {
  const int64_t kept = m_timeLastRefresh;
  // Zero makes IsRefreshDue answer no during the write and the failure message. The old time is
  // put back whether or not the save worked, so the timing goes on from the last load.
  m_timeLastRefresh = 0;
  ArchiveWriter ar;
  Serialize(ar);
  std::string why;
  const bool saved = WriteFileAtomically(path, AsChars(ar.Bytes()), why);
  if (!saved) ReportError(msg::kFailedToSave);
  m_timeLastRefresh = kept;
  return saved;
}

void CCorvaneDoc::OnCloseDocument() {
  // Must come before Disconnect, which would otherwise complain that an unconnected document is
  // not connected.
  m_bClosing = true;
  if (m_pConnectDlg) Disconnect();
  ReleaseParts();
  m_pView = nullptr;
}

bool CCorvaneDoc::IsConnected() const { return m_pConnectDlg && m_pConnectDlg->m_bConnected; }
bool CCorvaneDoc::IsLoggedIn() const { return m_pIdentityDlg && m_pIdentityDlg->m_bLoggedIn; }

IRuleView* CCorvaneDoc::GetView() { return m_pView; }

std::string CCorvaneDoc::HostOfficialName() const {
  return m_pHost ? m_pHost->officialName : std::string();
}

// Setting m_bLost first makes Disconnect drop the link and forget the host record instead of
// closing the link in the usual way.
void CCorvaneDoc::ConnectionLost() {
  m_bLost = true;
  Disconnect();
}

void CCorvaneDoc::SetTitle(const std::string& title) {
  m_strTitle = title;
  if (m_onTitleChanged) m_onTitleChanged();
}

void CCorvaneDoc::SetPathName(const std::string& path) {
  m_strPathName = path;
  // A connected document keeps saying which gateway it shows.
  const std::string host = IsConnected() ? HostOfficialName() : std::string();
  SetTitle(host.empty() ? FileNameOf(path) : FileNameOf(path) + " - " + host);
}

std::string CCorvaneDoc::HostName() const {
  return m_pConnectDlg ? m_pConnectDlg->m_strHost : std::string();
}

void CCorvaneDoc::SetHostName(const std::string& host) { m_pConnectDlg->m_strHost = host; }

void CCorvaneDoc::TakeConnectedHost(std::optional<HostRecord> host) {
  m_pHost = std::move(host);
  SetTitle(HostOfficialName());
}

// A failed Connect just returns, as there is no connection to give up yet; a failed login or
// status query after it goes through ConnectionLost.
void CCorvaneDoc::ConnectAndLoad() {
  if (!m_pConnectDlg->Connect()) return;
  TakeConnectedHost(m_pConnectDlg->m_pHost);
  if (!m_pIdentityDlg->Identify() || !NoticeOtherFilters()) {
    ConnectionLost();
    return;
  }
  bool done = m_bUpload ? m_pMasqData->Upload() : m_pMasqData->DownloadAll();
  // An upload the gateway undid or did not make: what it holds is shown.
  if (!done && m_bUpload && m_pLink->LastVerdict().outcome != ChangeVerdict::Outcome::kFailed)
    done = m_pMasqData->DownloadAll();
  // Stamped only after a transfer that worked. Otherwise the time stays zero and no periodic
  // refresh starts.
  if (done) m_timeLastRefresh = Now();
}

// Only a failed status query gives false. A gateway that offers no status, or reports no other
// filters, counts as success, so the caller goes on to the rules.
bool CCorvaneDoc::NoticeOtherFilters() {
  if (!m_pLink->OffersStatus()) return true;
  GatewayStatus status;
  if (!m_pLink->QueryStatus(status)) return false;
  if (status.otherFilters.empty()) return true;
  std::string tables;
  for (const OtherFilter& f : status.otherFilters) {
    if (!tables.empty()) tables += '\n';
    tables += DescribeFilter(f);
  }
  CurrentToolkit().messages->Show(FormatMessage(msg::kOtherFilters, HostOfficialName(), tables),
                                  MsgStyle::Ok);
  return true;
}

// Loads through Refresh, so m_bUpload plays no part here, unlike in ConnectAndLoad.
void CCorvaneDoc::OnConnect() {
  if (IsConnected()) {
    ReportError(msg::kStillConnected, HostOfficialName());
    return;
  }
  if (!m_pConnectDlg->Connect()) return;
  TakeConnectedHost(m_pConnectDlg->m_pHost);
  if (m_pIdentityDlg->Identify() && NoticeOtherFilters()) {
    if (m_pView) m_pView->EnableControls(true);
    Refresh();
  } else {
    ConnectionLost();
  }
}

void CCorvaneDoc::OnIdentity() { m_pIdentityDlg->AskIdentity(); }

void CCorvaneDoc::Refresh() {
  if (m_pMasqData->Download(-1)) m_timeLastRefresh = Now();
}

// Asking has a side effect: a yes restarts the count, so a caller gets one yes per interval even
// if the refresh after it fails. With an interval of 30 and a last load at 1000, asking at 1030
// gives no, and at 1031 gives yes and moves the time to 1031.
bool CCorvaneDoc::IsRefreshDue() {
  if (m_timeLastRefresh == 0) return false;
  const int64_t now = Now();
  const int64_t elapsed = now - m_timeLastRefresh;
  if (elapsed > m_nRefreshInterval) {
    m_timeLastRefresh = now;
    return true;
  }
  return false;
}

void CCorvaneDoc::Disconnect() {
  // Stops the periodic refresh before anything else, and also when there is no connection.
  m_timeLastRefresh = 0;
  if (IsConnected()) {
    if (m_pView) m_pView->EnableControls(false);
    m_pIdentityDlg->m_bLoggedIn = false;
    m_pConnectDlg->ClearConnection();
    SetTitle(LoadString(msg::kUnconnected));
    // m_bLost is used up here, so the next disconnect is an ordinary one again. An ordinary
    // disconnect keeps m_pHost, from which SuggestedFileName can still take a name.
    if (m_bLost) {
      m_pLink->Drop();
      m_pHost.reset();
      m_bLost = false;
    } else {
      m_pLink->Disconnect();
    }
  } else if (!m_bClosing) {
    ReportError(msg::kNotConnected);
  }
}

// Anything but Yes sends nothing. A failed exchange is treated as a lost connection.
void CCorvaneDoc::OnScript() {
  if (ReportError(msg::kWriteScript, {}, MsgStyle::YesNoInfoDefaultNo) != MsgButton::Yes) return;
  if (m_pLink->Transact(MakeRequest(kind::kWriteScript, 0, 0)))
    Refresh();
  else
    ConnectionLost();
}

void CCorvaneDoc::OnPreferences() {
  // A result other than 1 leaves the interval alone. A new one applies to the count already
  // running: with 20 elapsed, going from 30 to 10 makes the next IsRefreshDue answer yes.
  if (m_dlgOptions.DoModal() == 1)
    m_nRefreshInterval = static_cast<int32_t>(m_dlgOptions.GetInterval());
}

// This command and the four below belong to the rule view and do nothing while none is attached.
void CCorvaneDoc::OnAddRule() {
  if (m_pView) m_pView->OnAddRule();
}
void CCorvaneDoc::OnDeleteRule() {
  if (m_pView) m_pView->OnDeleteRule();
}
void CCorvaneDoc::OnChangeRule() {
  if (m_pView) m_pView->OnChangeRule();
}
void CCorvaneDoc::OnMasquerading() {
  if (m_pView) m_pView->OnMasquerading();
}
void CCorvaneDoc::OnTestPacket() {
  if (m_pView) m_pView->OnTestPacket();
}

void CCorvaneDoc::OnHistory() {
  CHistoryDlg dlg(*this);
  dlg.DoModal();
}

void CCorvaneDoc::OnCompare() {
  CCompareDlg dlg(*this);
  dlg.DoModal();
}

// A document without a link counts as idle. Connect and the commands that need a connection are
// never enabled together, since they test IsConnected in opposite ways.
bool CCorvaneDoc::IsCommandEnabled(int id) const {
  // While the link waits (another document's window is in use meanwhile),
  // nothing may start a second exchange on it.
  const bool idle = !(m_pLink && m_pLink->InWait());
  switch (id) {
    case cmd::kConnect:
      return idle && OnUpdateConnect();
    case cmd::kDisconnect:
    case cmd::kAddRule:
    case cmd::kDeleteRule:
    case cmd::kChangeRule:
    case cmd::kScript:
    case cmd::kMasquerading:
    case cmd::kHistory:
      return idle && OnUpdateConnected();
    case cmd::kCompare:  // a saved document against its gateway
      return idle && OnUpdateConnected() && !m_strPathName.empty();
    case cmd::kTestPacket:  // while the view shows a chain
      return idle && OnUpdateConnected() && m_pView;
    default:
      return true;
  }
}
